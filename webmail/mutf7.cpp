#include "webmail/mutf7.h"

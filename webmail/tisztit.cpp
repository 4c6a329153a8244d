#include "webmail/tisztit.h"

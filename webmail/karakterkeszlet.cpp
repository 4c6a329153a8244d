#include "webmail/karakterkeszlet.h"

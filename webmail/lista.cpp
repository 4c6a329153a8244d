#include "webmail/citromail_kliens.h"

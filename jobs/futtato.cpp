#include "jobs/futtato.h"

#include "jobs/zip_iro.h"

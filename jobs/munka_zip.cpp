#include "jobs/munka_zip.h"

#include "jobs/munka_gmail.h"

#include "sweep_record.hpp"

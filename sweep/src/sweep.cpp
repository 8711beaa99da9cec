#include "sweep.hpp"

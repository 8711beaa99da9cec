#include "statistics.hpp"

#include "plot.hpp"

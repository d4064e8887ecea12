// Compiles the whole modelling library as one unit.
#include "include_DeruvivurIZE.h"
#include "OnePole.cpp"
#include "Filter.cpp"
#include "RBJFilterSample.cpp"
#include "DCBlocker.cpp"

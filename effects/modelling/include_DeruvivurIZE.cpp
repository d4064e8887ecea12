// Compiles the whole modelling library as one unit.
#include "include_DeruvivurIZE.h"
#include "OnePole.cpp"

/*
 * Defines the defaulted destructor of CDecCtxt, which just destroys the members.
 */
#include "dissector/decctxt.h"

CDecCtxt::~CDecCtxt() = default;

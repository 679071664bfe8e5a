#pragma once

#include "engine/selection/parseerrors.h"

#include <libxml/xmlerror.h>

namespace selection {

// Some diagnostics bypass the context's handler: a failed character conversion is reported with no
// parser context at all, and a few spots print through the generic handler. libxml2 would write
// them to standard error; while a guard lives they go to its ParseErrors instead, and the
// thread's previous handlers come back when it ends.
class DiagnosticsGuard
{
public:
    explicit DiagnosticsGuard(ParseErrors &errors);
    ~DiagnosticsGuard();
    DiagnosticsGuard(const DiagnosticsGuard &) = delete;
    DiagnosticsGuard &operator=(const DiagnosticsGuard &) = delete;

private:
    ParseErrors *previous_errors;
    xmlStructuredErrorFunc previous_structured;
    void *previous_structured_context;
    xmlGenericErrorFunc previous_generic;
    void *previous_generic_context;
};

}  // namespace selection

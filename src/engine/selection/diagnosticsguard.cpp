/*
 * Redirects libxml2's error handlers for the current thread into a ParseErrors. The constructor
 * saves the handlers and target in force before installing its own and the destructor puts them
 * back, so guards on one thread must end in reverse order.
 */
#include "engine/selection/diagnosticsguard.h"

#include <libxml/globals.h>

#include <cstdarg>
#include <cstdio>

namespace selection {

namespace {

// What the guard collects into. libxml2's handlers are per thread, and so is this.
thread_local ParseErrors *thread_errors = nullptr;

void record_thread_error(void *, XmlErrorPointer error) { record_error(thread_errors, error); }

void record_thread_text(void *, const char *format, ...)
{
    if (!thread_errors || !format)
        return;
    char buffer[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    // Tested before appending, so one message can pass the mark: at 4095 characters a full buffer
    // of 1023 still goes in, giving 5118, and the next is dropped.
    if (thread_errors->loose_text.size() < 4096)
        thread_errors->loose_text += QString::fromUtf8(buffer);
}

}  // namespace

DiagnosticsGuard::DiagnosticsGuard(ParseErrors &errors)
    : previous_errors(thread_errors),
      previous_structured(xmlStructuredError),
      previous_structured_context(xmlStructuredErrorContext),
      previous_generic(xmlGenericError),
      previous_generic_context(xmlGenericErrorContext)
{
    thread_errors = &errors;
    xmlSetStructuredErrorFunc(nullptr, record_thread_error);
    xmlSetGenericErrorFunc(nullptr, record_thread_text);
}

DiagnosticsGuard::~DiagnosticsGuard()
{
    xmlSetStructuredErrorFunc(previous_structured_context, previous_structured);
    xmlSetGenericErrorFunc(previous_generic_context, previous_generic);
    thread_errors = previous_errors;
}

}  // namespace selection

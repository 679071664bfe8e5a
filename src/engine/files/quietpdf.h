#pragma once
// The PDF reader as the engine uses it: what it finds wrong is the caller's to say, never a line on
// the terminal of whoever runs the export.

// No code here uses qpdf's old PointerHolder: its headers need not offer it.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFLogger.hh>

namespace quietpdf {

// Sends pdf's information, warnings and errors nowhere; its warnings stay in getWarnings().
inline void silence(QPDF &pdf)
{
    const auto logger = QPDFLogger::create();
    logger->setInfo(logger->discard());
    logger->setWarn(logger->discard());
    logger->setError(logger->discard());
    pdf.setLogger(logger);
    pdf.setSuppressWarnings(true);
}

}  // namespace quietpdf

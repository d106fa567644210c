// Printing from a print preview in a test, as the user does when saving a
// PDF: once `open` has shown the preview, the test prints it to a PDF file
// and closes it.
#pragma once

#include <gtest/gtest.h>

#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <functional>

#include "support/ModalDriver.h"

namespace corvanel::test {

// Runs `open` (a click that shows the print preview) and `look` in the
// preview; the preview is closed afterwards when `look` left it open. A
// window other than a print preview fails the test and is closed.
inline void withPrintPreview(const std::function<void()>& open,
                             const std::function<void(QPrintPreviewDialog&)>& look) {
    whenModal([&](QWidget* w) {
        auto* preview = qobject_cast<QPrintPreviewDialog*>(w);
        if (!preview) {
            ADD_FAILURE() << "no print preview: " << w->objectName().toStdString();
            w->close();
            return;
        }
        look(*preview);
        if (preview->isVisible()) preview->reject();
    });
    open();
}

// Runs `open` (a click that shows the print preview); in the preview,
// prints to a PDF file at `path` and closes it. Returns the preview's page
// count, -1 when no preview showed.
inline int printPreviewToPdf(const std::function<void()>& open, const QString& path) {
    int pages = -1;
    withPrintPreview(open, [&](QPrintPreviewDialog& preview) {
        auto* view = preview.findChild<QPrintPreviewWidget*>();
        pages = view->pageCount();
        preview.printer()->setOutputFormat(QPrinter::PdfFormat);
        preview.printer()->setOutputFileName(path);
        view->print();
        preview.accept();
    });
    return pages;
}

}  // namespace corvanel::test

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

// Runs `open` (a click that shows the print preview); in the preview,
// prints to a PDF file at `path` and closes it. Returns the preview's page
// count, -1 when no preview showed.
inline int printPreviewToPdf(const std::function<void()>& open, const QString& path) {
    int pages = -1;
    whenModal([&](QWidget* w) {
        auto* preview = qobject_cast<QPrintPreviewDialog*>(w);
        if (!preview) {
            ADD_FAILURE() << "no print preview: " << w->objectName().toStdString();
            w->close();
            return;
        }
        auto* view = preview->findChild<QPrintPreviewWidget*>();
        pages = view->pageCount();
        preview->printer()->setOutputFormat(QPrinter::PdfFormat);
        preview->printer()->setOutputFileName(path);
        view->print();
        preview->accept();
    });
    open();
    return pages;
}

}  // namespace corvanel::test

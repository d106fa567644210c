/*
 * Finds the manual file and shows it in a dialog that holds only a text browser. `manualPath`
 * tries each candidate place in turn. `showSection` moves the dialog under the window the user is
 * in, then points the browser at the file, with the anchor as the URL's fragment.
 */
#include "app/HelpWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScrollBar>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace corvanel {

QString manualPath() {
    const QString relative = QStringLiteral("doc/corvanel/manuel/manuel.html");
    // The first of these that is an existing file wins: beside the program (its folder's
    // ../share), then the installed doc folder, then the source tree. Its path is returned
    // cleaned, so "bin/../share" becomes "share".
    const QStringList places = {
        QDir(QCoreApplication::applicationDirPath())
            .filePath(QStringLiteral("../share/") + relative),
        QStringLiteral(CORVANEL_INSTALLED_DOC "/manuel/manuel.html"),
        QStringLiteral(CORVANEL_SOURCE_DIR "/doc/manuel/manuel.html"),
    };
    for (const QString& p : places)
        if (QFileInfo(p).isFile()) return QDir::cleanPath(p);
    return {};
}

HelpWindow::HelpWindow(const QString& path) : path_(path) {
    setObjectName(QStringLiteral("Fmanuel"));
    setWindowTitle(QStringLiteral("Corvanel — manuel d'utilisation"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("TextBrowser1"));
    browser_->setAccessibleName(QStringLiteral("Manuel d'utilisation"));
    browser_->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    resize(760, 620);
}

void HelpWindow::showSection(const QString& anchor, QWidget* over) {
    QWidget* owner = over ? over->window() : nullptr;
    // The dialog is reparented only when the owner window changed. The flags are passed again so
    // that it stays a top-level window. The geometry is saved and set back so that it does not
    // jump.
    if (owner != parentWidget()) {
        const QRect place = geometry();
        setParent(owner, windowFlags());
        setGeometry(place);
    }
    QUrl url = QUrl::fromLocalFile(path_);
    if (!anchor.isEmpty()) url.setFragment(anchor);
    // The same page at another anchor only scrolls.
    browser_->setSource(url);
    // Without an anchor the URL is the bare page, so the position is reset by hand to show the
    // top.
    if (anchor.isEmpty()) browser_->verticalScrollBar()->setValue(0);
    show();
    raise();
    activateWindow();
}

}  // namespace corvanel

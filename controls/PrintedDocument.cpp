#include "controls/PrintedDocument.h"

#include <QAction>
#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QUrl>

namespace corvanel {

namespace {

QTextCharFormat bold(const QTextCharFormat& base) {
    QTextCharFormat f = base;
    f.setFontWeight(QFont::Bold);
    return f;
}

}  // namespace

Qt::Alignment PrintedDocument::qtAlignment(Align a) {
    switch (a) {
        case Align::Right:
            return Qt::AlignRight;
        case Align::Center:
            return Qt::AlignHCenter;
        case Align::Left:
            break;
    }
    return Qt::AlignLeft;
}

PrintedDocument::PrintedDocument(const QString& title) : title_(title) {}

void PrintedDocument::addField(const QString& label, const QString& value) {
    blocks_.push_back({Block::Field, label, value});
}

void PrintedDocument::addParagraph(const QString& text) {
    blocks_.push_back({Block::Paragraph, QString(), text});
}

void PrintedDocument::addHeading(const QString& text) {
    blocks_.push_back({Block::Heading, QString(), text});
}

void PrintedDocument::addImage(const QImage& image) {
    blocks_.push_back({Block::Image, QString(), QString(), images_.size()});
    images_.push_back(image);
}

void PrintedDocument::addTable(std::vector<Column> columns, std::vector<QStringList> rows,
                               const QString& emptyText) {
    blocks_.push_back({Block::Table, QString(), QString(), tables_.size()});
    tables_.push_back({std::move(columns), std::move(rows), emptyText});
}

void PrintedDocument::setEmptyTableText(const QString& text) {
    if (!tables_.empty()) tables_.back().emptyText = text;
}

void PrintedDocument::addSheet(const QString& title) {
    blocks_.push_back({Block::Sheet, QString(), title});
}

std::unique_ptr<QTextDocument> PrintedDocument::build() const {
    auto doc = std::make_unique<QTextDocument>();
    QFont font = doc->defaultFont();
    font.setPointSizeF(10);
    doc->setDefaultFont(font);
    QTextCursor c(doc.get());
    const QTextCharFormat plain;

    QTextCharFormat titleFormat = bold(plain);
    titleFormat.setFontPointSize(16);
    c.insertText(title_, titleFormat);

    for (const Block& b : blocks_) {
        QTextBlockFormat para;
        para.setTopMargin(b.kind == Block::Heading ? 10 : 3);
        switch (b.kind) {
            case Block::Field:
                c.insertBlock(para);
                c.insertText(b.label + QStringLiteral(" : "), bold(plain));
                c.insertText(b.text, plain);
                break;
            case Block::Paragraph:
                c.insertBlock(para);
                c.insertText(b.text, plain);
                break;
            case Block::Heading:
                c.insertBlock(para);
                c.insertText(b.text, bold(plain));
                break;
            case Block::Sheet:
                para.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
                c.insertBlock(para);
                c.insertText(b.text, titleFormat);
                break;
            case Block::Image: {
                // As wide as the text of an A4 page with the document's
                // margins, in the document's units.
                constexpr double kWidth = 620;
                const QImage& image = images_[b.index];
                const QString name = QStringLiteral("image%1").arg(b.index);
                doc->addResource(QTextDocument::ImageResource, QUrl(name), image);
                QTextImageFormat f;
                f.setName(name);
                f.setWidth(kWidth);
                if (image.width() > 0) f.setHeight(kWidth * image.height() / image.width());
                c.insertBlock(para);
                c.insertImage(f);
                break;
            }
            case Block::Table: {
                const TableData& data = tables_[b.index];
                const std::vector<Column>& columns = data.columns;
                const std::vector<QStringList>& rows = data.rows;
                c.insertBlock(para);
                if (rows.empty()) {
                    c.insertText(data.emptyText, plain);
                    break;
                }
                QTextTableFormat tf;
                tf.setHeaderRowCount(1);
                tf.setCellPadding(3);
                tf.setCellSpacing(0);
                tf.setBorder(0.5);
                tf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
                tf.setBorderCollapse(true);
                tf.setWidth(QTextLength(QTextLength::PercentageLength, 100));
                const int cols = static_cast<int>(columns.size());
                QList<QTextLength> widths;
                for (const Column& col : columns)
                    widths << (col.widthPercent > 0
                                   ? QTextLength(QTextLength::PercentageLength, col.widthPercent)
                                   : QTextLength());
                tf.setColumnWidthConstraints(widths);
                QTextTable* table = c.insertTable(static_cast<int>(rows.size()) + 1, cols, tf);
                auto put = [&](int row, int col, const QString& text,
                               const QTextCharFormat& format) {
                    QTextTableCell cell = table->cellAt(row, col);
                    QTextCursor cc = cell.firstCursorPosition();
                    QTextBlockFormat bf;
                    bf.setAlignment(qtAlignment(columns[size_t(col)].align));
                    cc.setBlockFormat(bf);
                    cc.insertText(text, format);
                };
                // The table in a slightly smaller type than the text.
                QTextCharFormat cellFormat = plain;
                cellFormat.setFontPointSize(9);
                QTextCharFormat headerFormat = bold(cellFormat);
                for (int col = 0; col < cols; ++col) {
                    put(0, col, columns[size_t(col)].title, headerFormat);
                    QTextTableCellFormat shade;
                    shade.setBackground(QColor(0xE4, 0xE4, 0xE4));
                    table->cellAt(0, col).setFormat(shade);
                }
                for (size_t r = 0; r < rows.size(); ++r)
                    for (int col = 0; col < cols && col < rows[r].size(); ++col)
                        put(int(r) + 1, col, rows[r][col], cellFormat);
                c.movePosition(QTextCursor::End);
                break;
            }
        }
    }
    return doc;
}

// The page's margins are the text document's own (2 cm all round, the page
// number in the bottom one): the device adds none.
void PrintedDocument::print(QPagedPaintDevice& device) const {
    build()->print(&device);
}

bool PrintedDocument::writePdf(const QString& path) const {
    {
        QFile probe(path);
        if (!probe.open(QIODevice::WriteOnly)) return false;
    }
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(300);
    writer.setTitle(title_);
    writer.setCreator(QStringLiteral("Corvanel"));
    print(writer);
    return true;
}

void PrintedDocument::preview(QWidget* parent) const {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0));
    printer.setDocName(title_);
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Aperçu avant impression"));
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [this](QPrinter* p) { print(*p); });
    // Most of the screen, the page as wide as the window: the text reads at
    // once, without zooming.
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect available = screen->availableGeometry();
        QRect frame(QPoint(), QSize(available.width() * 9 / 10, available.height() * 9 / 10));
        frame.moveCenter(available.center());
        dialog.setGeometry(frame);
    }
    if (auto* fitWidth = dialog.findChild<QAction*>(QStringLiteral("fitWidthAction")))
        fitWidth->trigger();
    dialog.exec();
}

}  // namespace corvanel

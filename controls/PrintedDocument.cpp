#include "controls/PrintedDocument.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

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

void PrintedDocument::addSheet(const QString& title) {
    blocks_.push_back({Block::Sheet, QString(), title});
}

void PrintedDocument::setTable(std::vector<Column> columns, std::vector<QStringList> rows) {
    tables_.push_back({std::move(columns), std::move(rows)});
    blocks_.push_back({Block::Table, QString(), QString(), tables_.size() - 1});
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
            case Block::Table: {
                const std::vector<Column>& columns = tables_[b.table].columns;
                const std::vector<QStringList>& rows = tables_[b.table].rows;
                c.insertBlock(para);
                if (rows.empty()) {
                    c.insertText(emptyTableText_, plain);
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
    dialog.exec();
}

}  // namespace corvanel

#include "controls/PrintedDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QSet>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextTable>
#include <QUrl>
#include <algorithm>
#include <limits>

namespace corvanel {

namespace {

QTextCharFormat bold(const QTextCharFormat& base) {
    QTextCharFormat f = base;
    f.setFontWeight(QFont::Bold);
    return f;
}

// ---- The table's column widths -------------------------------------------------------
//
// A printed table is as wide as the page's text. A column with a share of its
// own keeps it; the others are sized from their texts, measured in the
// cells' fonts (the device printed on gives the page's width), in four steps:
//  1. each column gets its minimum: its title's longest word, and its cells'
//     longest word, or for a column kept on one line its widest cell;
//  2. a column limited to 2 or more lines grows until each of its cells
//     takes that many lines at most;
//  3. the columns that may wrap grow towards their widest cell, in
//     proportion to what they lack;
//  4. what is still left goes to the columns that may wrap (to every sized
//     column when none may), in proportion to their widths.
// When the minimums alone are wider than the page, every column shrinks in
// proportion and the words that do not fit break.

// The page's margins, 2 cm all round, and the space between a cell's text
// and its borders (above and below, then on either side: figures of two
// neighbouring columns never read as one), in pixels of a 96 dots to the inch
// document.
constexpr int kPageMargin = int((2 / 2.54) * 96);
constexpr qreal kCellPadding = 2;
constexpr qreal kCellSidePadding = 2;
// The lines between the table's cells, in the same pixels.
constexpr qreal kTableBorder = 1;

// Text widths in hundredths of a point, whatever the device: the font is
// drawn at 100 pixels to its point, so that nothing depends on a screen's or
// a printer's resolution.
class TextMeasure {
  public:
    static constexpr qreal kPerPoint = 100;

    explicit TextMeasure(const QFont& font) : font_(font) {
        font_.setPixelSize(qRound(font.pointSizeF() * kPerPoint));
    }

    // The text on one line.
    qreal natural(const QString& text) const {
        QTextLayout layout(text, font_);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal width = 0;
        if (QTextLine line = layout.createLine(); line.isValid()) {
            line.setLineWidth(1e7);
            width = line.naturalTextWidth();
        }
        layout.endLayout();
        return width;
    }
    // The widest piece of the text that cannot break: its longest word.
    qreal longestWord(const QString& text) const {
        qreal widest = 0;
        lay(text, 0, [&](const QTextLine& l) { widest = std::max(widest, l.naturalTextWidth()); });
        return widest;
    }
    // The lines the text takes at `width`, breaking between words only.
    int lines(const QString& text, qreal width) const {
        int n = 0;
        lay(text, width, [&](const QTextLine&) { ++n; });
        return n;
    }

  private:
    template <class F>
    void lay(const QString& text, qreal width, F&& each) const {
        QTextLayout layout(text, font_);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
            l.setLineWidth(width);
            each(l);
        }
        layout.endLayout();
    }

    QFont font_;
};

// The narrowest width, between `low` and `high`, at which every one of
// `texts` takes `maxLines` lines at most; `high` when none does.
qreal widthForLines(const TextMeasure& m, const QSet<QString>& texts, int maxLines, qreal low,
                    qreal high) {
    auto fits = [&](qreal width) {
        for (const QString& t : texts)
            if (m.lines(t, width) > maxLines) return false;
        return true;
    };
    if (fits(low)) return low;
    for (int step = 0; step < 16 && high - low > 0.5; ++step) {
        const qreal mid = (low + high) / 2;
        (fits(mid) ? high : low) = mid;
    }
    return high;
}

// Gives `room` to the columns `who` in proportion to weight(c), each at most
// up to cap(c) when a cap is given; returns what is left of `room`.
template <class Who, class Weight, class Cap>
qreal share(std::vector<qreal>& widths, qreal room, Who who, Weight weight, Cap cap) {
    qreal total = 0;
    for (size_t c = 0; c < widths.size(); ++c)
        if (who(c)) total += weight(c);
    if (total <= 0 || room <= 0) return room;
    const qreal given = room;
    for (size_t c = 0; c < widths.size(); ++c) {
        if (!who(c)) continue;
        const qreal more = std::min(given * weight(c) / total, cap(c) - widths[c]);
        if (more <= 0) continue;
        widths[c] += more;
        room -= more;
    }
    return room;
}

// The widths of `columns` in percent of the table's width, for the texts of
// `rows` in `cellFont` and the titles in `titleFont`, on `device`.
QList<QTextLength> columnWidths(const std::vector<PrintedDocument::Column>& columns,
                                const std::vector<QStringList>& rows, const QFont& cellFont,
                                const QFont& titleFont, const QPagedPaintDevice& device) {
    // The text's width: the page less the document's margins of 2 cm, in
    // hundredths of a point; the columns share all of it but a hundredth
    // (the table's own borders). Each cell adds to its text kCellSidePadding on
    // each side, its borders and a little to spare.
    const qreal perPoint = TextMeasure::kPerPoint;
    const qreal margin = kPageMargin * device.logicalDpiX() / 96.0;
    const qreal page = (device.width() - 2 * margin) * 72 * perPoint / device.logicalDpiX();
    const qreal table = page * 0.99;
    const qreal around = (2 * kCellSidePadding + 2 * kTableBorder + 1) * 72 / 96 * perPoint;
    const TextMeasure cells(cellFont), titles(titleFont);

    const size_t n = columns.size();
    std::vector<qreal> widths(n, 0), natural(n, 0);
    std::vector<QSet<QString>> texts(n);
    auto sized = [&](size_t c) { return columns[c].widthPercent <= 0; };
    auto wraps = [&](size_t c) { return sized(c) && columns[c].maxLines != 1; };
    qreal room = table;
    for (size_t c = 0; c < n; ++c) {
        if (!sized(c)) {
            widths[c] = table * columns[c].widthPercent / 100.0;
            room -= widths[c];
            continue;
        }
        for (const QStringList& row : rows)
            if (qsizetype(c) < row.size() && !row[c].isEmpty()) texts[c].insert(row[c]);
        qreal least = titles.longestWord(columns[c].title);
        natural[c] = titles.natural(columns[c].title);
        for (const QString& t : texts[c]) {
            const qreal whole = cells.natural(t);
            natural[c] = std::max(natural[c], whole);
            least = std::max(least, columns[c].maxLines == 1 ? whole : cells.longestWord(t));
        }
        widths[c] = least + around;
        natural[c] += around;
        room -= widths[c];
    }
    if (room < 0) {
        // Wider than the page: every sized column shrinks alike.
        qreal wanted = 0;
        for (size_t c = 0; c < n; ++c)
            if (sized(c)) wanted += widths[c];
        const qreal scale = wanted > 0 ? std::max<qreal>(0, wanted + room) / wanted : 0;
        for (size_t c = 0; c < n; ++c)
            if (sized(c)) widths[c] *= scale;
    } else {
        // Step 2: the columns limited to a few lines.
        std::vector<qreal> wanted(widths);
        for (size_t c = 0; c < n; ++c)
            if (wraps(c) && columns[c].maxLines >= 2)
                wanted[c] = around + widthForLines(cells, texts[c], columns[c].maxLines,
                                                   widths[c] - around, natural[c] - around);
        room = share(
            widths, room, [&](size_t c) { return wanted[c] > widths[c]; },
            [&](size_t c) { return wanted[c] - widths[c]; }, [&](size_t c) { return wanted[c]; });
        // Step 3: towards the widest cell.
        std::vector<qreal> lack(n);
        for (size_t c = 0; c < n; ++c) lack[c] = std::max<qreal>(0, natural[c] - widths[c]);
        room = share(
            widths, room, [&](size_t c) { return wraps(c) && lack[c] > 0; },
            [&](size_t c) { return lack[c]; }, [&](size_t c) { return natural[c]; });
        // Step 4: what is left.
        bool anyWraps = false;
        for (size_t c = 0; c < n; ++c) anyWraps = anyWraps || wraps(c);
        const qreal unlimited = std::numeric_limits<qreal>::max();
        share(
            widths, room, [&](size_t c) { return anyWraps ? wraps(c) : sized(c); },
            [&](size_t c) { return widths[c]; }, [&](size_t) { return unlimited; });
    }
    QList<QTextLength> out;
    for (size_t c = 0; c < n; ++c)
        out << QTextLength(QTextLength::PercentageLength, 100.0 * widths[c] / page);
    return out;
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

std::unique_ptr<QTextDocument> PrintedDocument::build(const QPagedPaintDevice& device) const {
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
                tf.setCellPadding(kCellPadding);
                tf.setCellSpacing(0);
                tf.setBorder(kTableBorder);
                tf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
                tf.setBorderBrush(QColor(0x80, 0x80, 0x80));
                tf.setBorderCollapse(true);
                tf.setWidth(QTextLength(QTextLength::PercentageLength, 100));
                const int cols = static_cast<int>(columns.size());
                // The table in a slightly smaller type than the text.
                QTextCharFormat cellFormat = plain;
                cellFormat.setFontPointSize(9);
                QTextCharFormat headerFormat = bold(cellFormat);
                QFont cellFont = doc->defaultFont();
                cellFont.setPointSizeF(9);
                QFont titleFont = cellFont;
                titleFont.setBold(true);
                tf.setColumnWidthConstraints(
                    columnWidths(columns, rows, cellFont, titleFont, device));
                QTextTable* table = c.insertTable(static_cast<int>(rows.size()) + 1, cols, tf);
                auto put = [&](int row, int col, const QString& text,
                               const QTextCharFormat& format) {
                    QTextTableCell cell = table->cellAt(row, col);
                    QTextTableCellFormat around;
                    around.setLeftPadding(kCellSidePadding);
                    around.setRightPadding(kCellSidePadding);
                    // The titles' row shaded.
                    if (row == 0) around.setBackground(QColor(0xE4, 0xE4, 0xE4));
                    cell.setFormat(around);
                    QTextCursor cc = cell.firstCursorPosition();
                    QTextBlockFormat bf;
                    bf.setAlignment(qtAlignment(columns[size_t(col)].align));
                    bf.setNonBreakableLines(row > 0 && columns[size_t(col)].maxLines == 1);
                    cc.setBlockFormat(bf);
                    cc.insertText(text, format);
                };
                for (int col = 0; col < cols; ++col)
                    put(0, col, columns[size_t(col)].title, headerFormat);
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

// The document is laid out once painting has begun: only then does a
// printer apply its own margins to the page it reports. The page's margins
// are then the text document's (2 cm all round, the page number in the
// bottom one, on the right).
void PrintedDocument::print(QPagedPaintDevice& device) const {
    QPainter painter(&device);
    if (!painter.isActive()) return;
    std::unique_ptr<QTextDocument> doc = build(device);
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    layout->setPaintDevice(&device);
    QTextFrameFormat frame = doc->rootFrame()->frameFormat();
    frame.setMargin(kPageMargin);  // scaled to the device by the layout
    doc->rootFrame()->setFrameFormat(frame);
    const QSizeF page(device.width(), device.height());
    doc->setPageSize(page);

    const qreal margin = kPageMargin * device.logicalDpiY() / 96.0;
    painter.setFont(doc->defaultFont());
    const qreal numberBaseline =
        page.height() - margin + painter.fontMetrics().ascent() + 5.0 * device.logicalDpiY() / 72;
    const int pages = doc->pageCount();
    for (int n = 1; n <= pages; ++n) {
        if (n > 1) device.newPage();
        const QRectF shown(0, (n - 1) * page.height(), page.width(), page.height());
        painter.save();
        painter.translate(0, -shown.top());
        painter.setClipRect(shown);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = shown;
        context.palette.setColor(QPalette::Text, Qt::black);
        layout->draw(&painter, context);
        painter.restore();
        const QString number = QString::number(n);
        painter.drawText(
            QPointF(page.width() - margin - painter.fontMetrics().horizontalAdvance(number),
                    numberBaseline),
            number);
    }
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

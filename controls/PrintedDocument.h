// A printable document: a title, lines of labelled values and paragraphs,
// pictures, tables whose column titles are repeated at the top of every page
// they run onto, and closing lines such as a total; or several such sheets,
// each on pages of its own (one per bus, say). It is laid out on pages of the
// device it is printed on, with the page number at the foot of each page.
//
// The same document prints on a printer (through the print preview, from
// which the user prints or saves a PDF) and renders straight to a PDF file,
// which is how tests read it back.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <Qt>
#include <memory>
#include <vector>

class QPagedPaintDevice;
class QTextDocument;
class QWidget;

namespace corvanel {

class PrintedDocument {
  public:
    explicit PrintedDocument(const QString& title);

    const QString& title() const { return title_; }

    // "label : value" on a line of its own, the label in bold.
    void addField(const QString& label, const QString& value);
    // A paragraph of text; its line breaks are kept.
    void addParagraph(const QString& text);
    // A bold subtitle.
    void addHeading(const QString& text);
    // A picture (a chart), as wide as the text of the page.
    void addImage(const QImage& image);
    // A new sheet: what follows starts on a new page, under `title` in the
    // document title's type.
    void addSheet(const QString& title);

    enum class Align { Left, Right, Center };
    // The same alignment for a Qt widget (a grid showing the document's
    // columns).
    static Qt::Alignment qtAlignment(Align a);
    struct Column {
        QString title;
        Align align = Align::Left;
        // Share of the table's width, in percent; 0 sizes the column from
        // its texts (see maxLines).
        int widthPercent = 0;
        // The most lines a cell of the column may take where the page
        // allows; 0 for no limit. 1 keeps each cell on one line, never
        // broken (an amount and its currency sign, a quantity, a code): the
        // column is as wide as its widest cell. 2 or more widens the column,
        // before the columns without a limit share what is left, until its
        // cells take that many lines at most.
        int maxLines = 0;
    };
    // A table, placed after everything added before it; each row holds one
    // text per column. `emptyText` stands in its place when it has no row.
    void addTable(std::vector<Column> columns, std::vector<QStringList> rows,
                  const QString& emptyText = QString());
    // The same, for a document with one table.
    void setTable(std::vector<Column> columns, std::vector<QStringList> rows) {
        addTable(std::move(columns), std::move(rows));
    }
    // The text the last table added shows when it has no row.
    void setEmptyTableText(const QString& text);

    // The document as rich text for `device` (the table header row marked
    // to repeat on every page, the table's columns sized for the device's
    // page).
    std::unique_ptr<QTextDocument> build(const QPagedPaintDevice& device) const;
    // Prints on `device` (a printer or a PDF writer), page after page.
    void print(QPagedPaintDevice& device) const;
    // Writes an A4 PDF file at `path`; false when the file cannot be written.
    bool writePdf(const QString& path) const;
    // Shows the print preview modally over `parent`, from which the user
    // prints or saves a PDF. It covers most of the screen `parent` is on,
    // with the page fitted to its width.
    void preview(QWidget* parent) const;

  private:
    struct Block {
        enum Kind { Field, Paragraph, Heading, Image, Sheet, Table } kind;
        QString label;
        QString text;
        size_t index = 0;  // of the image or the table
    };
    struct TableData {
        std::vector<Column> columns;
        std::vector<QStringList> rows;
        QString emptyText;
    };

    QString title_;
    std::vector<Block> blocks_;
    std::vector<QImage> images_;
    std::vector<TableData> tables_;
};

}  // namespace corvanel

// A printable document: a title, lines of labelled values and paragraphs,
// tables whose column titles are repeated at the top of every page they run
// onto, and closing lines such as a total; or several such sheets, each on
// pages of its own (one per bus, say). It is laid out on pages of the device
// it is printed on, with the page number at the foot of each page.
//
// The same document prints on a printer (through the print preview, from
// which the user prints or saves a PDF) and renders straight to a PDF file,
// which is how tests read it back.
#pragma once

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
        // Share of the table's width, in percent; 0 leaves it to the text.
        int widthPercent = 0;
    };
    // A table, placed after everything added before it; what is added
    // afterwards follows it. Each row holds one text per column.
    void setTable(std::vector<Column> columns, std::vector<QStringList> rows);
    // The text a table shows when it has no row.
    void setEmptyTableText(const QString& text) { emptyTableText_ = text; }

    // The document laid out as rich text (the table header row marked to
    // repeat on every page).
    std::unique_ptr<QTextDocument> build() const;
    // Prints on `device` (a printer or a PDF writer), page after page.
    void print(QPagedPaintDevice& device) const;
    // Writes an A4 PDF file at `path`; false when the file cannot be written.
    bool writePdf(const QString& path) const;
    // Shows the print preview modally over `parent`, from which the user
    // prints or saves a PDF.
    void preview(QWidget* parent) const;

  private:
    struct Table {
        std::vector<Column> columns;
        std::vector<QStringList> rows;
    };
    struct Block {
        enum Kind { Field, Paragraph, Heading, Sheet, Table } kind;
        QString label;
        QString text;
        size_t table = 0;  // a Table block's, in tables_
    };

    QString title_;
    std::vector<Block> blocks_;
    std::vector<Table> tables_;
    QString emptyTableText_;
};

}  // namespace corvanel

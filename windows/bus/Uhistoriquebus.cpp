/*
 * Builds the bus history window and fills it from a BusStory. The constructor lays out two heading
 * labels, a chart view, and a tab widget holding four text tables, each with a ListMenu. load
 * computes history_ through busStory for today(), then fill rewrites the title, labels, chart and
 * every table and returns to the first tab; showBus adds a modal showing. fillChart builds a fresh
 * QChart on each call and deletes the previous one. chartImage draws that chart again at a fixed
 * size for the document that btimprimerClick previews.
 */
#include "windows/bus/Uhistoriquebus.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineSeries>
#include <QPainter>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "controls/FormControls.h"
#include "controls/ListMenu.h"
#include "database/Udata.h"
#include "windows/bus/HistoryDocument.h"

namespace corvanel {

FormDesign TFhistoriquebus::design() {
    return FormDesign{QStringLiteral("Fhistoriquebus"),
                      QStringLiteral("Historique du bus"),
                      QPoint(120, 60),
                      QSize(1000, 720),
                      true,
                      inactiveCaptionColour(),
                      true};
}

namespace {

// Every table of the window is made here, so all four get their columns from setUpTextTable and a
// ListMenu built on the table and the message boxes.
QTableWidget* makeTextTable(QWidget* parent, const QString& name, const QString& accessibleName,
                            const std::vector<PrintedDocument::Column>& columns, Boxes& boxes) {
    auto* t = new QTableWidget(parent);
    t->setObjectName(name);
    t->setAccessibleName(accessibleName);
    setUpTextTable(t, columns);
    new ListMenu(t, boxes);
    return t;
}

}  // namespace

TFhistoriquebus::TFhistoriquebus(Forms& forms) : TForm(forms.boxes, design()), forms_(forms) {
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont big = Label1->font();
    // For example, a 9-point default becomes 11.7 points, and bold.
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setBold(true);
    Label1->setFont(big);
    Label1->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setTextInteractionFlags(Qt::TextSelectableByMouse);

    Chart1 = new QChartView(this);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    Chart1->setAccessibleName(QStringLiteral("Kilomètres par mois"));
    Chart1->setRenderHint(QPainter::Antialiasing);
    Chart1->setMinimumHeight(250);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    StringGrid1 = makeTextTable(this, QStringLiteral("StringGrid1"), QStringLiteral("Chronologie"),
                                timelineColumns(), forms.boxes);
    // Comments and operations are read whole: rows as high as their text.
    StringGrid1->setWordWrap(true);
    // Columns stay resizable by the user, while each row's height follows its wrapped text.
    StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    StringGrid2 = makeTextTable(this, QStringLiteral("StringGrid2"),
                                QStringLiteral("Commandes du bus"), orderColumns(), forms.boxes);
    StringGrid3 = makeTextTable(this, QStringLiteral("StringGrid3"),
                                QStringLiteral("Total par année"), yearColumns(), forms.boxes);
    StringGrid4 = makeTextTable(this, QStringLiteral("StringGrid4"),
                                QStringLiteral("Kilomètres par mois"), monthColumns(), forms.boxes);

    auto* orders = new QWidget(PageControl1);
    auto* ordersLayout = new QHBoxLayout(orders);
    // Stretch 4 to 1: the order lines take four fifths of the tab's width and the yearly totals
    // one fifth.
    ordersLayout->addWidget(StringGrid2, 4);
    ordersLayout->addWidget(StringGrid3, 1);
    PageControl1->addTab(StringGrid1, QStringLiteral("Chronologie"));
    PageControl1->addTab(orders, QStringLiteral("Commandes"));
    PageControl1->addTab(StringGrid4, QStringLiteral("Kilomètres par mois"));

    btimprimer = makeButton(this, QStringLiteral("btimprimer"), QStringLiteral("&Imprimer"));
    btfermer = makeButton(this, QStringLiteral("btfermer"), QStringLiteral("&Fermer"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Label2);
    // Of the height left after the labels and buttons, the chart gets two parts and the tabs
    // three.
    layout->addWidget(Chart1, 2);
    layout->addWidget(PageControl1, 3);
    layout->addLayout(buttonRow({btimprimer}, {btfermer}));
    connectHandler(this, btimprimer, &QPushButton::clicked, &TFhistoriquebus::btimprimerClick);
    connectHandler(this, btfermer, &QPushButton::clicked, &TFhistoriquebus::btfermerClick);
}

void TFhistoriquebus::load(qint64 busId) {
    history_ = busStory(*forms_.data, busId, today());
    fill();
}

void TFhistoriquebus::showBus(qint64 busId) {
    load(busId);
    ShowModal();
}

void TFhistoriquebus::fill() {
    const Conversions& conv = forms_.data->conversions();
    setWindowTitle(QStringLiteral("Historique du bus ") + history_.plate);
    Label1->setText(historyIdentity(history_));
    Label2->setText(historyStatus(history_, conv));
    fillChart();
    showRows(StringGrid1, timelineColumns(), timelineRows(history_.timeline, conv));
    // The detail takes the width left; its rows grow with their lines.
    StringGrid1->setColumnWidth(3, std::max(StringGrid1->columnWidth(3), 520));
    StringGrid1->resizeRowsToContents();
    showRows(StringGrid2, orderColumns(), orderRows(history_.orders, conv));
    showRows(StringGrid3, yearColumns(), yearRows(history_.orders, conv));
    showRows(StringGrid4, monthColumns(), monthRows(history_.kilometres, conv));
    // Each load opens on the time line, whatever tab was shown before.
    PageControl1->setCurrentIndex(0);
}

void TFhistoriquebus::fillChart() {
    const Conversions& conv = forms_.data->conversions();
    const MonthlyKilometres& km = history_.kilometres;
    auto* chart = new QChart;
    chart->setTitle(QStringLiteral("Kilomètres par mois — ") + monthlySummary(km, conv));
    chart->legend()->setAlignment(Qt::AlignBottom);

    auto* bars = new QBarSet(QStringLiteral("Kilomètres du mois"));
    auto* average = new QLineSeries;
    average->setName(QStringLiteral("Moyenne par jour relevé"));
    QStringList months;
    // These maxima set the top of the two value axes below.
    double most = 0, mostPerDay = 0;
    for (size_t m = 0; m < km.months.size(); ++m) {
        const MonthKilometres& month = km.months[m];
        months << monthDigits(month.month);
        *bars << std::round(month.kilometres);
        most = std::max(most, month.kilometres);
        // A month without a daily average gets no point on the line. The x value is the month's
        // index, matching its bar's category position.
        if (const auto perDay = month.dailyAverage()) {
            average->append(double(m), *perDay);
            mostPerDay = std::max(mostPerDay, *perDay);
        }
    }
    auto* series = new QBarSeries;
    series->append(bars);
    chart->addSeries(series);
    chart->addSeries(average);

    auto* axisX = new QBarCategoryAxis;
    axisX->append(months);
    // Twenty-four months side by side, each as "03/26" on its side: names
    // of months did not fit under their bars and were cut.
    axisX->setLabelsAngle(-90);
    chart->addAxis(axisX, Qt::AlignBottom);
    series->attachAxis(axisX);
    average->attachAxis(axisX);
    auto* axisKm = new QValueAxis;
    axisKm->setTitleText(QStringLiteral("km / mois"));
    axisKm->setLabelFormat(QStringLiteral("%.0f"));
    // The top sits 10% above the largest month: 2,340 km gives 2,574 before applyNiceNumbers
    // rounds it. When every month is zero, the range is 0 to 1, so the axis is never empty.
    axisKm->setRange(0, most > 0 ? most * 1.1 : 1);
    axisKm->applyNiceNumbers();  // round figures on the scale
    chart->addAxis(axisKm, Qt::AlignLeft);
    series->attachAxis(axisKm);
    auto* axisDay = new QValueAxis;
    axisDay->setTitleText(QStringLiteral("km / jour"));
    axisDay->setLabelFormat(QStringLiteral("%.0f"));
    // The same rule for the per-day axis on the right, which only the average line uses.
    axisDay->setRange(0, mostPerDay > 0 ? mostPerDay * 1.1 : 1);
    axisDay->applyNiceNumbers();
    chart->addAxis(axisDay, Qt::AlignRight);
    average->attachAxis(axisDay);

    // The old chart is deleted only after the view holds the new one, so each fill leaves a single
    // chart alive.
    QChart* old = Chart1->chart();
    Chart1->setChart(chart);
    delete old;
}

QImage TFhistoriquebus::chartImage() const {
    // Drawn again at a print's size, whatever the size on the screen: small
    // enough that its texts, once the image spans the page, still read.
    const QSize size(1000, 400);
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QChart* chart = Chart1->chart();
    // Without a chart, the print gets a blank white picture of the same size.
    if (!chart) return image;
    // The on-screen size is saved and restored after rendering, so drawing for the print leaves
    // the window's chart unchanged.
    const QSizeF shown = chart->size();
    chart->resize(size);
    {
        // The painter lives in its own block, so it finishes on the image before the chart is
        // resized back and the image returned.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        chart->scene()->render(&painter, QRectF(QPointF(), size), QRectF(QPointF(), size));
    }
    chart->resize(shown);
    return image;
}

void TFhistoriquebus::btimprimerClick() {
    // The picture is taken at the moment of the click, from the chart the last load built.
    historyDocument(history_, chartImage(), forms_.data->conversions()).preview(this);
}

void TFhistoriquebus::btfermerClick() {
    Close();
}

}  // namespace corvanel

/*
 * Pairs a range chooser with the histogram below it and keeps a range the user picked apart from
 * one merely displayed: a pick sets a flag that chosenRange checks before reading the combo box,
 * while showRange moves the box and leaves the flag alone.
 */
#include "HistogramBox.h"

#include <QComboBox>
#include <QFormLayout>

#include "HistogramView.h"

namespace lxview {

HistogramBox::HistogramBox(QWidget* parent) : QGroupBox(tr("Histogram"), parent) {
    auto* layout = new QFormLayout(this);
    m_rangeBox = new QComboBox;
    m_rangeBox->setObjectName(QStringLiteral("displayRange"));
    for (const RangeChoice choice : kRangeChoices)
        m_rangeBox->addItem(rangeChoiceName(choice), int(choice));
    m_rangeBox->setToolTip(
        tr("The sample values drawn from black to white, and the histogram's span. Auto: from "
           "the frame's darkest to its brightest thousandth. Saved frames keep the camera's "
           "values."));
    // activated fires on user interaction only, unlike currentIndexChanged, so showRange can
    // select an entry for a frame without locking that range in.
    connect(m_rangeBox, QOverload<int>::of(&QComboBox::activated), this, [this] {
        m_rangeChosen = true;
        emit rangeChosen();
    });
    layout->addRow(tr("Display range"), m_rangeBox);
    m_histogram = new HistogramView;
    layout->addRow(m_histogram);
}

std::optional<RangeChoice> HistogramBox::chosenRange() const {
    if (!m_rangeChosen)
        return std::nullopt;
    return static_cast<RangeChoice>(m_rangeBox->currentData().toInt());
}

void HistogramBox::showRange(RangeChoice choice) {
    m_rangeBox->setCurrentIndex(m_rangeBox->findData(int(choice)));
}

void HistogramBox::reset() {
    m_rangeChosen = false;
    m_histogram->setHistogram({});
}

}  // namespace lxview

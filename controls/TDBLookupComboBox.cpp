#include "controls/TDBLookupComboBox.h"

namespace corvanel {

TDBLookupComboBox::TDBLookupComboBox(Boxes& boxes, QWidget* parent)
    : LookupComboBox(boxes, parent) {
    link_.onDataChange = [this] { showField(); };
    link_.onStateChange = [this] { showField(); };
    showField();
}

void TDBLookupComboBox::setDataSource(TDataSource* source) {
    link_.setDataSource(source);
    nameAfterField(this, link_, givenName_);
}

void TDBLookupComboBox::setDataField(const QString& fieldName) {
    link_.setFieldName(fieldName);
    nameAfterField(this, link_, givenName_);
}

void TDBLookupComboBox::showField() {
    TField* f = link_.field();
    const bool lookup = f && f->role() == FieldRole::Lookup;
    setLookupField(lookup ? f : nullptr);
    setAllowChoice(lookup && link_.canModify());
    QString value;
    if (f) {
        try {
            value = f->asString();
        } catch (const std::exception&) {
            value.clear();
        }
    }
    setDisplayText(value);
}

}  // namespace corvanel

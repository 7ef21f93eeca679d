/*
 * Lets the user edit an event's settings in memory and passes the result to an operation supplied
 * by the caller, so the sheet does not know how settings are stored. That operation takes the JSON
 * body and reports success or an API error through a coroutine. Busy state and error text come
 * from the base sheet, while the form value and its widgets live here.
 */
#pragma once

#include "core/runner/runner_admin_forms.h"
#include "core/runner/runner_admin_records.h"
#include "gui/runner_admin/runner_admin_sheet.h"

#include <QJsonObject>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace trovara {

class RunnerAdminSegments;
class TrovaraButton;

// "Ubah Event": name, description, date, price, bundle discount, payment instructions, status
// and face search of an existing event; the slug cannot change.
class RunnerAdminEventSettingsSheet : public RunnerAdminSheet
{
    Q_OBJECT
public:
    using SaveOperation = std::function<QCoro::Task<Result<void, RunnerAdminNativeAPIError>>(QJsonObject payload)>;

    RunnerAdminEventSettingsSheet(RunnerAdminNativeEvent event, SaveOperation onSave, QWidget *parent = nullptr);

    // Refers to the live form, which changes with the user's next edit; copy it to keep a
    // snapshot.
    const RunnerAdminForms::EventSettingsForm &form() const { return m_form; }
    bool isSaving() const { return isBusy(); }
    // Can be awaited by callers that need to know when the attempt has ended; it does nothing
    // while the save button is disabled.
    QCoro::Task<> save();

    QLineEdit *nameField() const { return m_name; }
    QPlainTextEdit *descriptionField() const { return m_description; }
    QLineEdit *dateField() const { return m_date; }
    QLineEdit *priceField() const { return m_price; }
    QLineEdit *thresholdField() const { return m_threshold; }
    QLineEdit *discountField() const { return m_discount; }
    QPlainTextEdit *paymentField() const { return m_payment; }
    RunnerAdminSegments *statusPicker() const { return m_status; }
    QCheckBox *faceSearchSwitch() const { return m_faceSearch; }
    TrovaraButton *saveButton() const { return m_save; }
    TrovaraButton *cancelButton() const { return m_cancel; }
    QLabel *errorLabel() const { return m_error; }

private:
    void readFields();
    void refresh() override;

    RunnerAdminNativeEvent m_event;
    SaveOperation m_onSave;
    // Built from m_event in the constructor, so it must stay declared after it: members are
    // initialised in declaration order.
    RunnerAdminForms::EventSettingsForm m_form;

    // Created in the constructor under this sheet, so Qt's parent ownership deletes them with it.
    QLineEdit *m_name = nullptr;
    QPlainTextEdit *m_description = nullptr;
    QLineEdit *m_date = nullptr;
    QLineEdit *m_price = nullptr;
    QLineEdit *m_threshold = nullptr;
    QLineEdit *m_discount = nullptr;
    QPlainTextEdit *m_payment = nullptr;
    RunnerAdminSegments *m_status = nullptr;
    QCheckBox *m_faceSearch = nullptr;
    QLabel *m_error = nullptr;
    TrovaraButton *m_save = nullptr;
    TrovaraButton *m_cancel = nullptr;
};

} // namespace trovara

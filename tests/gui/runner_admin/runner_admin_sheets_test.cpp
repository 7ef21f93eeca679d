/*
 * Drives the admin dialogs for tokens, event deletion, event settings, order actions and event QR
 * codes through simulated clicks and keys, then checks what they show, what they send and how they
 * close. Sheets that change data receive an operation from FakeOperation, which logs each call and
 * either succeeds or refuses with the text the test has set. The QR sheet instead loads its
 * picture over HTTP from the fixture's portal, so its tests look at the recorded requests. Work
 * finishes asynchronously, so a test clicks, checks the busy state, and then waits for the sheet
 * to settle or finish.
 */
#include "../../core/runner/runner_admin_fixture.h"
#include "../screen_left_under.h"

#include "core/runner/runner_admin_figures.h"
#include "gui/design/trovara_button.h"
#include "gui/design/trovara_style.h"
#include "gui/runner_admin/runner_admin_delete_event_sheet.h"
#include "gui/runner_admin/runner_admin_event_qr_sheet.h"
#include "gui/runner_admin/runner_admin_event_settings_sheet.h"
#include "gui/runner_admin/runner_admin_order_action_sheet.h"
#include "gui/runner_admin/runner_admin_parts.h"
#include "gui/runner_admin/runner_admin_token_sheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QTest>

#include <QCoroTimer>

namespace trovara::test {
namespace {

using Outcome = Result<void, RunnerAdminNativeAPIError>;

// An operation that records its calls and answers with what the test sets.
struct FakeOperation
{
    // Both members are shared pointers because the operations handed to a sheet keep copies of
    // them. A test can therefore change the failure after the sheet is built, and can read calls
    // made through any of those copies.
    std::shared_ptr<QList<QJsonObject>> calls = std::make_shared<QList<QJsonObject>>();
    std::shared_ptr<std::optional<QString>> failure = std::make_shared<std::optional<QString>>();

    // A static coroutine that takes its state by value: the parameters live in the coroutine
    // frame, so the call can resume even when the lambda that started it is gone.
    static QCoro::Task<Outcome> answer(std::shared_ptr<QList<QJsonObject>> calls, std::shared_ptr<std::optional<QString>> failure,
                                       QJsonObject call)
    {
        // Logged before the wait, so a call that ends in refusal counts as well.
        calls->append(call);
        // Suspending here lets the click return while the sheet is still busy. Without it the
        // operation would be over inside the click, and the checks for a disabled button or the
        // text "Menghapus…" would have nothing to see.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        // Read after the wait, so the failure in force when the call resumes decides the answer.
        if (*failure)
            co_return Err{RunnerAdminNativeAPIError{**failure, 409}};
        co_return Outcome();
    }
    // Logs an empty object for each call, so tests using it can check only how often the operation
    // ran.
    RunnerAdminSheet::Operation plain() const
    {
        return [c = calls, f = failure] { return answer(c, f, {}); };
    }
    RunnerAdminDeleteEventSheet::DeleteOperation deletion() const
    {
        // Captures the two pointers rather than this, so the operation does not depend on the
        // FakeOperation object staying alive.
        return [c = calls, f = failure](QString slug, bool purge) {
            return answer(c, f, QJsonObject{{QStringLiteral("slug"), slug}, {QStringLiteral("purge"), purge}});
        };
    }
    // The payload is logged exactly as the sheet built it, which lets the settings test inspect
    // single JSON values.
    RunnerAdminEventSettingsSheet::SaveOperation save() const
    {
        return [c = calls, f = failure](QJsonObject payload) { return answer(c, f, payload); };
    }
};

// Only slug and name are set. The settings test depends on the remaining defaults: it expects a
// threshold and discount of 0 and the draft segment checked.
RunnerAdminNativeEvent jakarta()
{
    RunnerAdminNativeEvent e;
    e.slug = QStringLiteral("jakarta-10k-2026");
    e.name = QStringLiteral("Jakarta 10K 2026");
    return e;
}

// Photo count and amount stay at their defaults, which is why the summary is expected to read "0
// foto" and a formatted 0.
RunnerAdminNativeOrder jakartaOrder()
{
    RunnerAdminNativeOrder order;
    order.orderID = QStringLiteral("ord-1");
    order.eventSlug = QStringLiteral("jakarta-10k-2026");
    return order;
}

// Runs the action and reports whether the dialog finished within two seconds. A sheet that stays
// open gives false, so the test fails instead of hanging.
bool closedBy(QDialog &sheet, std::function<void()> action)
{
    bool finished = false;
    // Connected before the action runs, because a dialog may finish inside the click itself and
    // the signal would otherwise be missed.
    QObject::connect(&sheet, &QDialog::finished, &sheet, [&] { finished = true; });
    action();
    waitUntil([&] { return finished; }, 2000);
    return finished;
}

TEST(TokenSheet, ShowsFourCharacterGroupsAndCopiesTheTokenAsIs)
{
    // Nine characters become 4 + 4 + 1 with two hyphens, exactly four get no trailing hyphen, and
    // an empty token gives an empty label.
    for (const auto &[token, shown] : {std::pair{QStringLiteral("abcd"), QStringLiteral("abcd")},
                                      std::pair{QStringLiteral("abcdefghi"), QStringLiteral("abcd-efgh-i")},
                                      std::pair{QString(), QString()}}) {
        RunnerAdminTokenSheet sheet(QStringLiteral("Token publikasi event dibuat"), token);
        EXPECT_EQ(sheet.tokenLabel()->text(), shown);
        // Plain text keeps the label from reading characters of a token as markup.
        EXPECT_EQ(sheet.tokenLabel()->textFormat(), Qt::PlainText);
    }

    // Puts other text on the clipboard first, so the check below cannot pass on something left
    // from before.
    QApplication::clipboard()->setText(QStringLiteral("lama"));
    RunnerAdminTokenSheet sheet(QStringLiteral("Token baru untuk /jakarta"), QStringLiteral("rpt_ABCDEFGH12"));
    sheet.show();
    QTest::mouseClick(sheet.copyButton(), Qt::LeftButton);
    // The clipboard must hold the raw token: the hyphens are for display and would make a pasted
    // token wrong.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("rpt_ABCDEFGH12"));
    EXPECT_EQ(sheet.copyButton()->text(), QStringLiteral("Token Tersalin"));
    EXPECT_EQ(sheet.copyButton()->symbol(), QStringLiteral("checkmark"));
    // A second copy must leave the confirmed state as it is, not switch the button back.
    sheet.copy();
    EXPECT_EQ(sheet.copyButton()->text(), QStringLiteral("Token Tersalin"));
    EXPECT_TRUE(closedBy(sheet, [&] { QTest::mouseClick(sheet.doneButton(), Qt::LeftButton); }));
}

TEST(DeleteEventSheet, TheButtonWaitsForTheExactSlugAndPhrase)
{
    struct Case
    {
        bool purge;
        QString slug;
        QString phrase;
        bool enabled;
    };
    // The slug must match in case and without spaces at either end. With purge the slug alone is
    // not enough: the phrase is needed too, and its lower-case form is refused.
    const QString slug = jakarta().slug;
    for (const Case &c : {Case{false, slug, {}, true}, Case{false, slug.toUpper(), {}, false}, Case{false, slug + QLatin1Char(' '), {}, false},
                          Case{false, QLatin1Char(' ') + slug, {}, false}, Case{true, slug, {}, false},
                          Case{true, slug, QStringLiteral("hapus semua pesanan"), false},
                          Case{true, slug, QStringLiteral("HAPUS SEMUA PESANAN"), true}}) {
        FakeOperation op;
        RunnerAdminDeleteEventSheet sheet(jakarta(), c.purge, op.deletion());
        // The phrase field exists only for a purge, so it has to be tested for null before use.
        EXPECT_EQ(sheet.phraseField() != nullptr, c.purge);
        EXPECT_EQ(sheet.slugField()->placeholderText(), slug);
        QTest::keyClicks(sheet.slugField(), c.slug);
        if (sheet.phraseField())
            QTest::keyClicks(sheet.phraseField(), c.phrase);
        EXPECT_EQ(sheet.deleteButton()->isEnabled(), c.enabled) << c.slug.toStdString() << " / " << c.phrase.toStdString();
    }
}

TEST(DeleteEventSheet, ARefusalStaysOpenInRedAndEscapeDeletesNothing)
{
    FakeOperation op;
    *op.failure = QStringLiteral("Event memiliki riwayat pesanan.");
    RunnerAdminDeleteEventSheet sheet(jakarta(), false, op.deletion());
    sheet.show();
    QTest::keyClicks(sheet.slugField(), jakarta().slug);
    QTest::mouseClick(sheet.deleteButton(), Qt::LeftButton);
    // The operation is still suspended at this point, so this is the busy state, which also blocks
    // a second deletion.
    EXPECT_FALSE(sheet.deleteButton()->isEnabled());
    EXPECT_EQ(sheet.deleteButton()->text(), QStringLiteral("Menghapus…"));
    ASSERT_TRUE(waitUntil([&] { return !sheet.isDeleting(); }));
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.errorLabel()->text(), QStringLiteral("Event memiliki riwayat pesanan."));
    EXPECT_TRUE(sheet.errorLabel()->isVisible());
    // The typed slug still matches after the refusal, so the user can try again without typing it
    // anew.
    EXPECT_TRUE(sheet.deleteButton()->isEnabled());
    EXPECT_EQ(*op.calls, (QList<QJsonObject>{{{QStringLiteral("slug"), jakarta().slug}, {QStringLiteral("purge"), false}}}));

    *op.failure = std::nullopt;
    // Retries on the same sheet with the failure cleared; this is the second logged call.
    EXPECT_TRUE(closedBy(sheet, [&] { QTest::mouseClick(sheet.deleteButton(), Qt::LeftButton); }));
    EXPECT_EQ(sheet.result(), QDialog::Accepted);

    RunnerAdminDeleteEventSheet other(jakarta(), true, op.deletion());
    other.show();
    EXPECT_TRUE(closedBy(other, [&] { QTest::keyClick(other.slugField(), Qt::Key_Escape); }));
    EXPECT_EQ(other.result(), QDialog::Rejected);
    // Still the two calls from the first sheet, so closing the purge sheet with Escape added none.
    EXPECT_EQ(op.calls->size(), 2);
}

TEST(EventSettingsSheet, StartsFromTheEventAndSendsWhatWasTyped)
{
    RunnerAdminNativeEvent e = jakarta();
    // The field is expected to show 2500: the fraction is cut off, as rounding would give 2501.
    e.pricePerPhoto = 2500.75;
    // A stored value of 2 must leave the switch off, so not every non-zero number counts as
    // enabled.
    e.faceSearchEnabled = 2;
    // The line breaks at both ends must come back untouched, while the name typed below is
    // trimmed.
    e.description = QStringLiteral("\nInfo\n");
    FakeOperation op;
    RunnerAdminEventSettingsSheet sheet(e, op.save());
    sheet.show();
    EXPECT_EQ(sheet.priceField()->text(), QStringLiteral("2500"));
    EXPECT_EQ(sheet.thresholdField()->text(), QStringLiteral("0"));
    EXPECT_EQ(sheet.discountField()->text(), QStringLiteral("0"));
    EXPECT_TRUE(sheet.statusPicker()->segment(QStringLiteral("draft"))->isChecked());
    EXPECT_FALSE(sheet.faceSearchSwitch()->isChecked());
    EXPECT_EQ(sheet.findChild<QLabel *>(QStringLiteral("sheetSubtitle"))->text(), QStringLiteral("/jakarta-10k-2026"));

    sheet.nameField()->setText(QStringLiteral("  Jakarta 10K  "));
    sheet.dateField()->setText(QStringLiteral("   "));
    // A discount of 51 is refused by the sheet itself, before the operation is called, so the call
    // log must still be empty afterwards.
    sheet.discountField()->setText(QStringLiteral("51"));
    QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
    EXPECT_EQ(sheet.errorText(), QStringLiteral("Harga, jumlah foto diskon, atau persentase diskon tidak valid."));
    EXPECT_TRUE(op.calls->isEmpty());

    sheet.discountField()->setText(QStringLiteral("10"));
    QTest::mouseClick(sheet.statusPicker()->segment(QStringLiteral("published")), Qt::LeftButton);
    EXPECT_TRUE(closedBy(sheet, [&] { QTest::mouseClick(sheet.saveButton(), Qt::LeftButton); }));
    ASSERT_EQ(op.calls->size(), 1);
    const QJsonObject sent = op.calls->first();
    EXPECT_EQ(sent.value(QStringLiteral("name")), QStringLiteral("Jakarta 10K"));
    EXPECT_EQ(sent.value(QStringLiteral("description")), QStringLiteral("\nInfo\n"));
    // A date of blanks is sent as an explicit null. A missing key would yield an undefined value,
    // for which isNull() is false, so this also proves the key is present.
    EXPECT_TRUE(sent.value(QStringLiteral("eventDate")).isNull());
    // The price is taken from the field's text, so 2500 is sent and not the event's 2500.75.
    EXPECT_EQ(sent.value(QStringLiteral("pricePerPhoto")).toDouble(), 2500);
    EXPECT_EQ(sent.value(QStringLiteral("status")), QStringLiteral("published"));
    EXPECT_EQ(sent.value(QStringLiteral("faceSearchConsentConfirmed")), false);

    // A status outside the three checks no segment and goes back unchanged.
    e.status = QStringLiteral("hidden");
    RunnerAdminEventSettingsSheet odd(e, op.save());
    for (const QString &value : {QStringLiteral("draft"), QStringLiteral("published"), QStringLiteral("archived")})
        EXPECT_FALSE(odd.statusPicker()->segment(value)->isChecked());
    // Two characters are too few for a name and three are enough, so the next edit makes the
    // button usable again.
    odd.nameField()->setText(QStringLiteral("ab"));
    EXPECT_FALSE(odd.saveButton()->isEnabled());
    odd.nameField()->setText(QStringLiteral("abc"));
    *op.failure = QStringLiteral("Sesi admin tidak valid atau sudah berakhir.");
    odd.show();
    QTest::mouseClick(odd.saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !odd.isSaving(); }));
    EXPECT_TRUE(odd.isVisible());
    EXPECT_EQ(odd.errorLabel()->text(), QStringLiteral("Sesi admin tidak valid atau sudah berakhir."));
    // The refused call was logged too, so its payload can be checked for the unchanged status.
    EXPECT_EQ(op.calls->last().value(QStringLiteral("status")), QStringLiteral("hidden"));
    // A refusal must not reset the form: the typed name is still there for the next attempt.
    EXPECT_EQ(odd.nameField()->text(), QStringLiteral("abc"));
}

TEST(OrderActionSheet, EachModeConfirmsItsOwnChangeAndAFailureStaysInView)
{
    const RunnerAdminNativeOrder order = jakartaOrder();
    // The same sheet class serves both modes, so title, button, symbol and colour are each checked
    // for payment and for refund.
    for (const bool refund : {false, true}) {
        FakeOperation op;
        RunnerAdminOrderActionSheet sheet(order, refund, op.plain());
        EXPECT_EQ(sheet.titleLabel()->text(), refund ? QStringLiteral("Catat Refund Selesai") : QStringLiteral("Verifikasi Pembayaran"));
        EXPECT_EQ(sheet.confirmButton()->text(), refund ? QStringLiteral("Konfirmasi Refund") : QStringLiteral("Tandai Lunas"));
        EXPECT_EQ(sheet.symbolView()->name(),
                  refund ? QStringLiteral("arrow.uturn.backward.circle.fill") : QStringLiteral("checkmark.seal.fill"));
        EXPECT_EQ(sheet.symbolView()->color(), refund ? TrovaraColors::systemOrange(&sheet) : TrovaraColors::systemGreen(&sheet));
        EXPECT_EQ(sheet.summaryLabel()->text(), QStringLiteral("jakarta-10k-2026 • 0 foto • ") + formatRunnerIDR(0));
    }

    FakeOperation op;
    *op.failure = QStringLiteral("Pesanan sudah lunas.");
    RunnerAdminOrderActionSheet sheet(order, false, op.plain());
    sheet.show();
    QTest::mouseClick(sheet.confirmButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet.confirmButton()->isEnabled());
    // Cancel stays usable while the operation runs; only confirming is blocked.
    EXPECT_TRUE(sheet.cancelButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !sheet.isSaving(); }));
    EXPECT_EQ(sheet.errorLabel()->text(), QStringLiteral("Pesanan sudah lunas."));
    EXPECT_TRUE(sheet.confirmButton()->isEnabled());

    // The old error stays while the next attempt runs.
    *op.failure = std::nullopt;
    // closedBy() does not fit here, because the error label has to be read between the click and
    // the close.
    bool closed = false;
    QObject::connect(&sheet, &QDialog::finished, &sheet, [&] { closed = true; });
    QTest::mouseClick(sheet.confirmButton(), Qt::LeftButton);
    EXPECT_EQ(sheet.errorLabel()->text(), QStringLiteral("Pesanan sudah lunas."));
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_EQ(op.calls->size(), 2);
}

TEST(OrderActionSheet, ReturnPressesTheFocusedButton)
{
    const RunnerAdminNativeOrder order = jakartaOrder();
    for (const bool confirm : {true, false}) {
        FakeOperation op;
        RunnerAdminOrderActionSheet sheet(order, false, op.plain());
        sheet.show();
        sheet.activateWindow();
        // Without an active window the application has no focus widget, and there would be nothing
        // to send the Return key to.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
        // Confirm holds the focus when the sheet opens, so Return alone carries out the change.
        ASSERT_EQ(QApplication::focusWidget(), sheet.confirmButton());
        if (!confirm)
            sheet.cancelButton()->setFocus(Qt::BacktabFocusReason);
        EXPECT_TRUE(closedBy(sheet, [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }));
        // Return on the cancel button must reject without running the operation, even though
        // confirm had the focus first.
        EXPECT_EQ(op.calls->size(), confirm ? 1 : 0);
        EXPECT_EQ(sheet.result(), confirm ? QDialog::Accepted : QDialog::Rejected);
    }
}

// The sheet's paragraph that begins with `start`.
QLabel *paragraph(QWidget &sheet, const QString &start)
{
    for (QLabel *label : sheet.findChildren<QLabel *>())
        if (label->text().startsWith(start))
            return label;
    return nullptr;
}

TEST(AdminSheets, WarningsAreWholeAndReadableAtTheSheetsOwnSizes)
{
    const RunnerAdminNativeOrder order = jakartaOrder();
    FakeOperation op;
    // Forty characters, shown as ten groups of four with nine hyphens, so the sheets are measured
    // with a long token line.
    const QString token = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789ABCD");
    RunnerAdminTokenSheet created(QStringLiteral("Token publikasi event dibuat"), token);
    RunnerAdminTokenSheet rotated(QStringLiteral("Token baru untuk /jakarta-10k-2026"), token);
    RunnerAdminOrderActionSheet paid(order, false, op.plain());
    RunnerAdminOrderActionSheet refund(order, true, op.plain());
    const std::pair<QDialog *, QString> cases[] = {
        {&created, QStringLiteral("Salin dan simpan token ini sekarang.")},
        {&rotated, QStringLiteral("Salin dan simpan token ini sekarang.")},
        {&paid, QStringLiteral("Pastikan pembayaran pesanan ini")},
        {&refund, QStringLiteral("Pastikan dana pesanan ini")},
    };
    for (const auto &[sheet, start] : cases) {
        sheet->show();
        // The layout gets its real sizes only once the window is shown, so measuring earlier could
        // give meaningless widths and heights.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        QLabel *text = paragraph(*sheet, start);
        ASSERT_NE(text, nullptr) << start.toStdString();
        // As wide as a reading line, and tall enough for every line it wraps into at that width.
        EXPECT_GE(text->width(), 440) << start.toStdString();
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << start.toStdString();
        // geometry() is relative to the label's parent, so this comparison relies on the label
        // being a direct child of the sheet.
        EXPECT_TRUE(sheet->rect().contains(text->geometry())) << start.toStdString();
        sheet->hide();
    }
}

class EventQRSheetTest : public RunnerAdminTest
{
protected:
    // The print handler is static and outlives a test. Clearing it keeps a later test from calling
    // a lambda whose captured locals are gone, and lets the print dialog test open a real dialog.
    void TearDown() override { RunnerAdminEventQRSheet::setPrintHandler({}); }
};

TEST_F(EventQRSheetTest, TheCodeComesFromThePortalForThePublicAddressOnly)
{
    QWidget *printed = nullptr;
    QSize printedSize;
    RunnerAdminEventQRSheet::setPrintHandler([&](QWidget *view, QWidget *) {
        printed = view;
        // The size is stored during the call, so the later check does not need the view to exist
        // any more.
        printedSize = view->size();
    });
    RunnerAdminEventQRSheet sheet(jakarta(), portal.url());
    // Loading has already begun in the constructor, before the sheet is shown, and printing must
    // wait for the picture.
    EXPECT_TRUE(sheet.isLoading());
    EXPECT_FALSE(sheet.printButton()->isEnabled());
    sheet.show();
    ASSERT_TRUE(waitUntil([&] { return !sheet.isLoading(); }));
    ASSERT_FALSE(sheet.qrImage().isNull()) << sheet.loadError().value_or(QString()).toStdString();
    EXPECT_EQ(sheet.qrImage().size(), QSize(420, 420));
    EXPECT_TRUE(sheet.printButton()->isEnabled());

    const QList<RecordedRequest> asked = portal.peer().requests("GET", RunnerAdminEventQRSheet::qrPath);
    ASSERT_EQ(asked.size(), 1);
    const QUrl publicURL = sheet.publicURL();
    EXPECT_EQ(publicURL.query(QUrl::FullyDecoded), QStringLiteral("event=jakarta-10k-2026"));
    // The raw query is compared to fix the parameter order and values; the address in data is then
    // checked separately in decoded form.
    EXPECT_TRUE(asked.first().rawQuery.startsWith(QStringLiteral("size=420x420&margin=12&data=")));
    EXPECT_EQ(asked.first().query.queryItemValue(QStringLiteral("data"), QUrl::FullyDecoded), publicURL.toString());
    // The request for the picture must not carry the admin session's cookie.
    EXPECT_FALSE(asked.first().hasHeader("Cookie"));
    EXPECT_EQ(sheet.addressLabel()->text(), publicURL.toString());

    QTest::mouseClick(sheet.printButton(), Qt::LeftButton);
    EXPECT_NE(printed, nullptr);
    EXPECT_EQ(printedSize, QSize(420, 420));
}

// The console, and this sheet with it, can go while the print dialog is open: the dialog goes too.
TEST_F(EventQRSheetTest, ASheetClosedUnderThePrintDialogTakesTheDialogAlong)
{
    auto sheet = std::make_unique<RunnerAdminEventQRSheet>(jakarta(), portal.url());
    sheet->show();
    ASSERT_TRUE(waitUntil([&] { return !sheet->isLoading(); }));
    ASSERT_FALSE(sheet->qrImage().isNull());
    // Turns null when the sheet is destroyed, which is how the test learns that it is gone; the
    // click also goes through it.
    QPointer<RunnerAdminEventQRSheet> alive(sheet.get());
    // Starts at -1 so that a departure that never happened cannot be mistaken for one with no
    // dialog open.
    int openWhenClosed = -1;
    // Arranged before the click, since the sheet has to go while the print dialog is open. One
    // open dialog is expected at that moment and none at the end.
    leaveScreenSoon<QPrintDialog>(sheet, openWhenClosed);
    QTest::mouseClick(alive->printButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !alive; }));
    spin(5);
    EXPECT_EQ(openWhenClosed, 1);
    EXPECT_EQ(openWindowsOf<QPrintDialog>(), 0);
}

TEST_F(EventQRSheetTest, AReplyThatIsNoImageOrNoReplyIsSaidPlainlyAndTheLinkStillWorks)
{
    struct Case
    {
        FakeReply reply;
        QString expected;
    };
    // Starting and then stopping a peer yields a well-formed address where nothing answers any
    // more; the URL is taken while it still runs.
    FakePeer closed(true);
    ASSERT_TRUE(closed.start());
    const QUrl dead = closed.url();
    closed.stop();
    RunnerAdminEventQRSheet unreachable(jakarta(), dead);
    unreachable.show();
    ASSERT_TRUE(waitUntil([&] { return !unreachable.isLoading(); }, 10000));
    // Only the fixed prefix is compared, so the test does not depend on the wording that follows
    // it.
    EXPECT_TRUE(unreachable.loadError()->startsWith(RunnerAdminEventQRSheet::downloadFailedPrefix));
    EXPECT_EQ(unreachable.codeMessage()->text(), *unreachable.loadError());
    QApplication::clipboard()->setText(QStringLiteral("lama"));
    QTest::mouseClick(unreachable.copyButton(), Qt::LeftButton);
    // The public address does not need the picture, so copying it must work even when loading
    // failed.
    EXPECT_EQ(QApplication::clipboard()->text(), unreachable.publicURL().toString());

    // An error page, a reply with a PNG signature but broken content, and a redirect all end in
    // the same message. The second case shows that status 200 and an image content type are not
    // enough: the data must decode.
    for (const Case &c : {Case{FakeReply::raw(502, "<html><body>Bad gateway</body></html>", "text/html"),
                               RunnerAdminEventQRSheet::notAnImageMessage},
                          Case{FakeReply::raw(200, QByteArray("\x89PNG\r\n\x1a\n broken", 16), "image/png"),
                               RunnerAdminEventQRSheet::notAnImageMessage},
                          Case{FakeReply::redirect(302, QStringLiteral("https://elsewhere.invalid/qr.png")),
                               RunnerAdminEventQRSheet::notAnImageMessage}}) {
        // Set before the sheet is built, because the constructor starts the load.
        portal.peer().on("GET", RunnerAdminEventQRSheet::qrPath, c.reply);
        RunnerAdminEventQRSheet sheet(jakarta(), portal.url());
        sheet.show();
        ASSERT_TRUE(waitUntil([&] { return !sheet.isLoading(); }));
        EXPECT_EQ(sheet.loadError(), c.expected);
        EXPECT_EQ(sheet.codeMessage()->text(), c.expected);
        EXPECT_FALSE(sheet.printButton()->isEnabled());
    }

    // An empty base URL must end loading with its own message, distinct from a failed download or
    // a reply that is no image.
    RunnerAdminEventQRSheet invalid(jakarta(), QUrl());
    invalid.show();
    ASSERT_TRUE(waitUntil([&] { return !invalid.isLoading(); }));
    EXPECT_EQ(invalid.loadError(), RunnerAdminEventQRSheet::invalidAddressMessage);
}

} // namespace
} // namespace trovara::test

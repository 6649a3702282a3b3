// The console's dialogs as an administrator meets them on a busy desktop:
// each belongs to the main window, also when another window is active while
// a timed refresh fails, and shows its text exactly as it is, whatever a
// server or a stored login puts into it.
#include "ConsoleFixture.h"
#include "kxDatMod.h"

#include <QApplication>
#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <functional>

using namespace kxtest;

namespace {

const char* const kReport = "KX / App status controller";

// What a dialog showed and whom it belonged to.
struct Shown
{
    SeenDialog seen;
    QWidget* parent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    QWidget* activeBefore = nullptr; // the active window when the dialog came up
    // The message label: its text, format and whether links in it are live.
    QString labelText;
    Qt::TextFormat format = Qt::AutoText;
    bool linksLive = false;
};

Shown inspect(QWidget* dialog)
{
    Shown s;
    s.seen = describe(dialog);
    s.parent = dialog->parentWidget();
    s.modality = dialog->windowModality();
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            s.labelText = label->text();
            s.format = label->textFormat();
            s.linksLive = label->openExternalLinks() ||
                          (label->textInteractionFlags() &
                           (Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard));
        }
    }
    if (auto* input = qobject_cast<QInputDialog*>(dialog)) {
        if (auto* label = input->findChild<QLabel*>())
            s.format = label->textFormat();
        if (auto* edit = input->findChild<QLineEdit*>())
            s.labelText = edit->text();
    }
    return s;
}

class ConsoleDialogs : public ConsoleFixture
{
protected:
    // Runs `act` and answers every dialog it shows (Yes, "newuser" and OK,
    // OK), recording each.
    QList<Shown> answered(const std::function<void()>& act)
    {
        m_shown.clear();
        answerAll();
        act();
        EXPECT_TRUE(waitForNoDialog());
        cancelPending();
        return m_shown;
    }

    void answerAll()
    {
        onNextDialog([this](QWidget* d) {
            Shown s = inspect(d);
            s.activeBefore = m_activeBefore;
            m_shown << s;
            if (s.seen.title == QLatin1String("Confirm")) {
                clickButton(d, QStringLiteral("Yes"));
            } else if (s.seen.title == QLatin1String("User login name")) {
                if (!m_typed.isNull())
                    setInputText(d, m_typed);
                clickButton(d, QStringLiteral("OK"));
            } else {
                clickButton(d, QStringLiteral("OK"));
            }
            answerAll();
        });
    }

    // Another application window, active: the administrator works elsewhere.
    void activateAnotherWindow()
    {
        m_other = std::make_unique<QWidget>();
        m_other->setWindowTitle(QStringLiteral("Another window"));
        m_other->resize(200, 100);
        m_other->show();
        m_other->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_other.get()));
        m_activeBefore = QApplication::activeWindow();
        ASSERT_EQ(m_activeBefore, m_other.get());
    }

    void TearDown() override
    {
        m_other.reset();
        ConsoleFixture::TearDown();
    }

    std::unique_ptr<QWidget> m_other;
    QWidget* m_activeBefore = nullptr;
    QString m_typed; // typed into the login dialog; null: its offer is taken
    QList<Shown> m_shown;
};

TEST_F(ConsoleDialogs, EveryDialogBelongsToTheMainWindowAlsoWhileAnotherWindowIsActive)
{
    start();
    const struct
    {
        const char* what;
        std::function<void()> act;
        QStringList titles;
    } cases[] = {
        {"a timer refresh whose status read fails",
         [&] {
             ASSERT_TRUE(m_server->failNext(50000, "^SELECT paramValNum", "status unreadable"));
             tick();
         },
         {"Error"}},
        {"a timer refresh whose sessions read fails",
         [&] {
             ASSERT_TRUE(m_server->failNext(50000, "FROM _AppSessions", "sessions unreadable"));
             tick();
         },
         {kReport}},
        {"a status change asking for the login",
         [&] { click("btnDemandForTerminationExcl"); },
         {"Confirm", "User login name"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        activateAnotherWindow();
        const QList<Shown> dialogs = answered(c.act);
        ASSERT_EQ(dialogs.size(), c.titles.size());
        for (qsizetype i = 0; i < dialogs.size(); ++i) {
            const Shown& d = dialogs[i];
            EXPECT_EQ(d.seen.title, c.titles[i]);
            EXPECT_EQ(d.activeBefore, m_other.get());
            EXPECT_EQ(d.parent, m_window.get()) << d.seen.title.toStdString();
            // Modal to the main window: window-modal or application-modal.
            EXPECT_NE(d.modality, Qt::NonModal) << d.seen.title.toStdString();
        }
        m_other.reset();
    }
}

// Texts from a server or a stored login are shown character for character:
// no markup is rendered and no link can be followed.
TEST_F(ConsoleDialogs, DialogsShowTheirTextsAsTheyAre)
{
    const QString markup = QStringLiteral("<h1>BIG</h1><i>italic</i> <a href=x>link</a>");
    const QString login = QStringLiteral("<b>bold</b> & <i>co</i>");
    kx::test::OdbcConnection db;
    start();
    ASSERT_TRUE(db.connect(m_server->connectionString()));
    const struct
    {
        const char* what;
        std::function<void()> act;
        const char* title;
        QString text; // the shown text holds it, exactly
    } cases[] = {
        {"a server error on the status read (the Error box)",
         [&] {
             ASSERT_TRUE(m_server->failNext(50000, "^SELECT paramValNum", markup));
             click("btnRefresh");
         },
         "Error", markup},
        {"a server error on the sessions read (the standard report)",
         [&] {
             ASSERT_TRUE(m_server->failNext(50000, "FROM _AppSessions", markup));
             click("btnRefresh");
         },
         kReport, markup},
        {"a stored login offered in the login dialog",
         [&] {
             ASSERT_TRUE(db.exec(QStringLiteral("UPDATE _Params SET paramValText = '%1' WHERE "
                                                "paramGroup=0 AND paramCode=3")
                                     .arg(login)));
             click("btnRefresh");
             click("btnTerminateWithTimeoutExcl");
         },
         "User login name", login},
        {"a refused login in the Error box",
         [&] {
             m_typed = QString::fromUtf8("\u0416") + login;
             click("btnDemandForTerminationExcl");
         },
         "Error", QString::fromUtf8("\u0416") + login},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QList<Shown> dialogs = answered(c.act);
        const Shown* found = nullptr;
        for (const Shown& d : dialogs)
            if (d.seen.title == QLatin1String(c.title))
                found = &d;
        ASSERT_TRUE(found);
        EXPECT_EQ(found->format, Qt::PlainText);
        EXPECT_TRUE(found->labelText.contains(c.text)) << found->labelText.toStdString();
        EXPECT_FALSE(found->linksLive);
    }
    // The picture, to look at: the tags show as text.
    ASSERT_TRUE(m_server->failNext(50000, "^SELECT paramValNum", markup));
    onNextDialog([](QWidget* d) {
        const QString dir = qEnvironmentVariable("KX_BUILD_DIR", QDir::tempPath()) + "/screenshots";
        QDir().mkpath(dir);
        d->grab().save(dir + "/error-box-markup.png");
        clickButton(d, QStringLiteral("OK"));
    });
    click("btnRefresh");
    EXPECT_TRUE(waitForNoDialog());
}

} // namespace

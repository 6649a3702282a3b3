#pragma once

#include <QFrame>
#include <QLabel>
#include <QObject>
#include <QTimer>
#include <QToolButton>

#include "tk/FormLoader.h"

namespace tk {

// The standard controls a form uses besides the kx library: a panel, a
// label, speed buttons grouped as mutually exclusive toggles, and a timer.

class Panel : public QFrame
{
    Q_OBJECT
public:
    explicit Panel(QWidget* parent = nullptr);
};

// A label that never clips its text: with AutoSize (the default) it widens
// beyond its laid-out width when the font in use needs more room.
//
// FocusControl names the control the label stands for (QLabel's buddy) by
// its object name in the label's window; a control that the form declares
// after the label is found when the label is first polished, before the
// window is first shown. The kx controls take their accessible name from it.
class Label : public QLabel, public FormLoadable
{
    Q_OBJECT
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)
    Q_PROPERTY(QString text READ text WRITE SetText)
    Q_PROPERTY(QString FocusControl READ FocusControlName WRITE SetFocusControlName)
public:
    explicit Label(QWidget* parent = nullptr);

    void SetText(const QString& text);
    void formLoaded() override { fitText(); }

    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool on);

    QString FocusControlName() const;
    void SetFocusControlName(const QString& name);

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitText();
    void resolveFocusControl();
    bool m_autoSize = true;
    bool m_fitting = false;
    QString m_focusControlName;
};

// A flat toggle button. Buttons of one parent with the same non-zero
// GroupIndex are mutually exclusive: pressing one releases the others, a
// pressed button stays pressed when clicked again, and every click (counted
// when the mouse is released over the button) emits clicked() after the
// button is shown pressed. Setting Down presses it without a click. Speed
// buttons take no keyboard focus: their shortcut (QAbstractButton::shortcut,
// window-wide) and assistive technology click them at once, exactly as the
// mouse does, and not while a modal dialog is open (tk::clickAsUser).
class SpeedButton : public QToolButton
{
    Q_OBJECT
    Q_PROPERTY(int GroupIndex READ GroupIndex WRITE SetGroupIndex)
    Q_PROPERTY(bool Down READ Down WRITE SetDown)
public:
    explicit SpeedButton(QWidget* parent = nullptr);

    int GroupIndex() const { return m_groupIndex; }
    void SetGroupIndex(int index);
    bool Down() const { return isChecked(); }
    void SetDown(bool down);

protected:
    bool event(QEvent* event) override;

private:
    int m_groupIndex = 0;
};

// The refresh timer: Interval in milliseconds, Enabled starts and stops it,
// OnTimer fires on each tick. Ticks never queue: at most one is pending.
class Timer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Interval READ Interval WRITE SetInterval)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
public:
    explicit Timer(QObject* parent = nullptr);

    int Interval() const { return m_timer.interval(); }
    void SetInterval(int ms);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);

signals:
    void OnTimer();

private:
    QTimer m_timer;
    bool m_enabled = false;
};

// Registers the standard classes under their form names ("TPanel", "TLabel",
// "TSpeedButton", "TTimer") and Qt's plain controls under "TComboBox",
// "TButton", "TGroupBox", "TRadioButton", "TEdit" and "TTableView", and the
// database toolkit's data source under "TDataSource".
void registerStandardClasses();

} // namespace tk

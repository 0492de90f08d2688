#pragma once

#include <QFrame>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStringList>

class QVariantAnimation;

namespace ui {

// The name of a control's look in the page style: the style sheet selects on [styleLookup="..."].
void SetStyleLookup(QWidget* widget, const QString& styleLookup);
QString StyleLookup(const QWidget* widget);

// A tab control whose items show no tabs: the page selects an item by index, and the selection stays on an item
// even while it is hidden. Changed is emitted for every change of the selected index.
class TabControl : public QStackedWidget {
    Q_OBJECT
public:
    explicit TabControl(QWidget* parent = nullptr);

    int AddItem(QWidget* page, const QString& text = QString());
    QString ItemText(int index) const;
    void SetItemText(int index, const QString& text);
    int TabIndex() const { return currentIndex(); }
    void SetTabIndex(int index);

Q_SIGNALS:
    void Changed(int index);

private:
    QStringList m_texts;
};

// A progress bar with real-valued maximum and value; the bar shows value / maximum.
class ProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit ProgressBar(QWidget* parent = nullptr);

    double Max() const { return m_max; }
    double Value() const { return m_value; }
    void SetMax(double max);
    void SetValue(double value);

private:
    void Update();

    double m_max = 100.0;
    double m_value = 0.0;
};

// A header icon: a panel drawn from its style, optionally turning round once every three seconds while shown.
class IconPanel : public QFrame {
    Q_OBJECT
public:
    explicit IconPanel(bool rotating, QWidget* parent = nullptr);

    bool Rotating() const;
    qreal Angle() const { return m_angle; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantAnimation* m_rotation = nullptr;
    qreal m_angle = 0.0;
};

} // namespace ui

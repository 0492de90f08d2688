#pragma once

#include <QMouseEvent>
#include <QWidget>

#include <functional>

namespace dravik {

// Lies under an open pop-up of a page and takes the clicks around it: any press closes the pop-up.
class PopupShield : public QWidget {
public:
    PopupShield(QWidget* parent, std::function<void()> close) : QWidget(parent), m_close(std::move(close)) {}

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        event->accept();
        m_close();
    }

private:
    std::function<void()> m_close;
};

} // namespace dravik

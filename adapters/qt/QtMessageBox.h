#pragma once

#include "platform/MessageBox.h"

class QWidget;

namespace kestrova::qt {

// Modal message boxes as Qt draws them, owned by a parent window when there is one.
class QtMessageBox final : public platform::MessageBox {
public:
    explicit QtMessageBox(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    Answer show(const std::string& text, const std::string& caption, Buttons buttons,
                Icon icon) override;

private:
    QWidget* parent_;
};

} // namespace kestrova::qt

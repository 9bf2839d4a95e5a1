#pragma once

#include "domain/models.h"
#include "domain/people.h"
#include "platform/updates.h"
#include "platform/platform.h"

#include <functional>
#include <initializer_list>

class QWidget;

namespace tolvik {

class AppStore;

// The outputs started from the home screen.
enum class HomeOutput { admission, plan, calendar };

// What every screen is handed: the one store, the platform facilities, and the flows that live with other
// screens (typical requirements, import, outputs). A flow left empty does nothing.
struct AppContext {
    AppStore& store;
    platform::Platform platform;
    std::function<void(QWidget* anchor, const EmployeePtr& employee)> suggest;
    std::function<void(QWidget* anchor)> importStaff;
    // Of the people the home screen's department filter covers.
    std::function<void(QWidget* anchor, HomeOutput output, const PeopleFilter& filter)> exportOutput;
    // Where "Обновления" asks; tests point it at a local server.
    UpdateEndpoint updateEndpoint = Updates::defaultEndpoint();
};

// Leaves `controls` (buttons and fields that change data) out of the screen when the role connected to the server may
// only look. Returns whether the data may be changed.
bool forEditors(const AppContext& ctx, std::initializer_list<QWidget*> controls);

} // namespace tolvik

#pragma once

#include "core/lumora/lumora_tree_service.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

namespace trovara {

class CameraTetherService;
class LUTManager;
class SessionStore;
class UploadStore;
class WatermarkManager;

// The stores and services the main window's screens are built with. The coordinator fills it; a
// new screen that needs a new service adds a field here and the coordinator sets it.
struct DashboardServices
{
    SessionStore *sessionStore = nullptr;
    UploadStore *uploadStore = nullptr;
    LUTManager *lutManager = nullptr;
    WatermarkManager *watermarkManager = nullptr;
    CameraTetherService *cameraTetherService = nullptr;
    // Where the upload screen's Canopy searches deliver their ranked lists.
    LumoraTreeService::RankedCanopiesSink canopySearchSink;
    // Switches the window's appearance (the home dashboard's night-mode switch).
    std::function<void(bool)> applyNightMode;
};

// One screen of the main window: its sidebar entry, the key that shows it, how the sidebar names
// and draws it, whether choosing the entry needs a Lumora session, and how to build the screen.
// Adding a screen is adding one route to the table in dashboard_routes.cpp.
struct DashboardRoute
{
    // The sidebar entry, as notifications and tests name it ("Upload", "Antrean").
    QString entry;
    // The screen key the entry selects; the same as the entry except for "Upload" ("Upload Foto").
    QString key;
    // What the sidebar shows for the entry ("Pengaturan" for "Settings").
    QString title;
    // The bundled symbol of the entry.
    QString icon;
    // Without a session, choosing the entry raises the sign-in instead. A key chosen directly
    // (rather than its entry) always needs one, as any name no entry has does.
    bool needsSession = true;
    // Builds the screen afresh; called each time the key is shown. The window owns the result.
    std::function<QWidget *(const DashboardServices &)> build;
};

// The routes in sidebar order. The first is the home screen, also shown for keys no route has.
const QList<DashboardRoute> &dashboardRoutes();
const DashboardRoute *routeForEntry(const QString &entry);
const DashboardRoute *routeForKey(const QString &key);

} // namespace trovara

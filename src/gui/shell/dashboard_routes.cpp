/*
 * Keeps one table that ties each sidebar entry to its screen key, title, symbol, session rule and
 * builder, with two lookups over it. A caller finds a route by entry or by key and then calls its
 * build function with the current services. Some builders also take shared() instances directly
 * instead of through the services. The screens are created without a parent, so the caller has to
 * take ownership of what it gets.
 */
#include "gui/shell/dashboard_routes.h"

#include "core/bib/bib_analyzer_store.h"
#include "core/camera/camera_transport_manager.h"
#include "core/hires/hi_res_monitor_store.h"
#include "core/upload/folder_auto_detect_manager.h"
#include "core/upload/upload_store.h"
#include "gui/bib/bib_analyzer_view.h"
#include "gui/dashboard/dashboard_home_view.h"
#include "gui/drive/google_drive_view.h"
#include "gui/hires/hi_res_view.h"
#include "gui/imaging/hi_res_switches.h"
#include "gui/imaging/lut_view.h"
#include "gui/imaging/watermark_view.h"
#include "gui/settings/settings_view.h"
#include "gui/upload/queue_view.h"
#include "gui/upload/upload_view.h"

namespace trovara {

const QList<DashboardRoute> &dashboardRoutes()
{
    using S = const DashboardServices &;
    // Built on the first call and never changed afterwards, so references and pointers into it
    // stay valid until the program exits. Each row fills DashboardRoute by position: entry, key,
    // title, icon, needsSession, build. A field added in the middle of the struct would shift
    // every row. The lambdas capture nothing and use only the services passed with each call.
    static const QList<DashboardRoute> routes = {
        {QStringLiteral("Dashboard"), QStringLiteral("Dashboard"), QStringLiteral("Dashboard"), QStringLiteral("house.fill"),
         false, [](S s) -> QWidget * { return new DashboardHomeView(s.uploadStore, s.sessionStore, s.applyNightMode); }},
        {QStringLiteral("Upload"), QStringLiteral("Upload Foto"), QStringLiteral("Upload"),
         QStringLiteral("arrow.up.to.line.circle.fill"), false,
         [](S s) -> QWidget * {
             auto *view = new UploadView(s.uploadStore, s.sessionStore, s.lutManager, s.watermarkManager,
                                         s.cameraTetherService, &CameraTransportManager::shared(),
                                         &FolderAutoDetectManager::shared());
             // This screen takes a second step: its services, with the caller's canopySearchSink
             // among them, are set before the view is handed out.
             view->setServices({LumoraTreeService({}, {}, s.canopySearchSink), LumoraUploadService()});
             return view;
         }},
        {QStringLiteral("Antrean"), QStringLiteral("Antrean"), QStringLiteral("Antrean"),
         QStringLiteral("list.bullet.rectangle.portrait.fill"), true,
         [](S s) -> QWidget * { return new QueueView(s.uploadStore, s.sessionStore, s.lutManager, s.watermarkManager); }},
        {QStringLiteral("Hi-Res Otomatis"), QStringLiteral("Hi-Res Otomatis"), QStringLiteral("Hi-Res Otomatis"),
         QStringLiteral("arrow.up.right.circle.fill"), true, [](S) -> QWidget * { return new HiResView; }},
        {QStringLiteral("Upload Google Drive"), QStringLiteral("Upload Google Drive"), QStringLiteral("Upload Google Drive"),
         QStringLiteral("externaldrive.fill.badge.icloud"), false, [](S) -> QWidget * { return new GoogleDriveView; }},
        {QStringLiteral("Cari BIB"), QStringLiteral("Cari BIB"), QStringLiteral("Cari BIB"),
         QStringLiteral("magnifyingglass.circle.fill"), false,
         [](S) -> QWidget * { return new BIBAnalyzerView(&BIBAnalyzerStore::shared()); }},
        {QStringLiteral("LUT"), QStringLiteral("LUT"), QStringLiteral("LUT"), QStringLiteral("camera.filters"), true,
         [](S s) -> QWidget * { return new LUTView(s.lutManager, HiResSwitches::of(HiResMonitorStore::shared())); }},
        {QStringLiteral("Watermark"), QStringLiteral("Watermark"), QStringLiteral("Watermark"), QStringLiteral("signature"),
         false, [](S s) -> QWidget * { return new WatermarkView(s.watermarkManager, HiResSwitches::of(HiResMonitorStore::shared())); }},
        {QStringLiteral("Settings"), QStringLiteral("Settings"), QStringLiteral("Pengaturan"), QStringLiteral("gearshape.fill"),
         true, [](S s) -> QWidget * { return new SettingsView(s.sessionStore); }},
    };
    return routes;
}

// Compares the whole string with case and returns null when nothing matches. "Upload" finds the
// upload screen here, but its key "Upload Foto" does not.
const DashboardRoute *routeForEntry(const QString &entry)
{
    // Iterating by reference matters: with a copy, the returned address would point to a loop
    // variable that is already gone.
    for (const DashboardRoute &route : dashboardRoutes()) {
        if (route.entry == entry)
            return &route;
    }
    return nullptr;
}

// Looks at keys only: "Upload Foto" is found, while "Upload" gives null because it is an entry,
// and "Pengaturan" gives null because it is a title.
const DashboardRoute *routeForKey(const QString &key)
{
    for (const DashboardRoute &route : dashboardRoutes()) {
        if (route.key == key)
            return &route;
    }
    return nullptr;
}

} // namespace trovara

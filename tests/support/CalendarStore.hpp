#pragma once
// The desktop's calendar store read and written through libecal on the
// process's session bus, as another calendar program would.
#pragma push_macro("signals")
#undef signals
#include <libecal/libecal.h>
#pragma pop_macro("signals")

#include <ctime>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessaloom::testing {

// The desktop's store as another program sees it: calendars and events
// written straight through libecal, behind the app's back.
class StoreWriter {
public:
    StoreWriter() {
        GError* error = nullptr;
        registry_ = e_source_registry_new_sync(nullptr, &error);
        if (!registry_) throw std::runtime_error(error ? error->message : "no registry");
    }
    // The events and calendars it added go with it: the store is the
    // process's, and a later test (or this one, repeated) would meet them
    // beside its own, in the program's own calendar too.
    ~StoreWriter() {
        for (const auto& [calendar, uid] : events_)
            if (auto it = byId_.find(calendar); it != byId_.end())
                e_cal_client_remove_object_sync(it->second, uid.c_str(), nullptr, E_CAL_OBJ_MOD_ALL,
                                                E_CAL_OPERATION_FLAG_NONE, nullptr, nullptr);
        for (auto* c : clients_) g_object_unref(c);
        for (const auto& uid : added_) removeCalendar(uid);
        g_object_unref(registry_);
    }
    // A new local calendar, with the UID given or one of the registry's
    // making; its UID. A backend the calendar service does not have makes a
    // calendar it cannot open.
    std::string addCalendar(const std::string& title, const std::string& color = "#3366cc",
                            const std::string& uid = {}, const std::string& backend = "local") {
        GError* error = nullptr;
        ESource* source = uid.empty() ? e_source_new(nullptr, nullptr, &error)
                                      : e_source_new_with_uid(uid.c_str(), nullptr, &error);
        e_source_set_parent(source, "local-stub");
        e_source_set_display_name(source, title.c_str());
        auto* ext = e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR);
        e_source_backend_set_backend_name(E_SOURCE_BACKEND(ext), backend.c_str());
        e_source_selectable_set_color(E_SOURCE_SELECTABLE(ext), color.c_str());
        if (!e_source_registry_commit_source_sync(registry_, source, nullptr, &error))
            throw std::runtime_error(error->message);
        std::string made = e_source_get_uid(source);
        g_object_unref(source);
        added_.push_back(made);
        return made;
    }
    void removeCalendar(const std::string& uid) {
        byId_.erase(uid);
        ESource* source = e_source_registry_ref_source(registry_, uid.c_str());
        if (!source) return;
        e_source_remove_sync(source, nullptr, nullptr);
        g_object_unref(source);
    }
    void setBackend(const std::string& uid, const std::string& backend) {
        ESource* source = e_source_registry_ref_source(registry_, uid.c_str());
        if (!source) throw std::runtime_error("no calendar " + uid);
        auto* ext = e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR);
        e_source_backend_set_backend_name(E_SOURCE_BACKEND(ext), backend.c_str());
        GError* error = nullptr;
        const bool written = e_source_write_sync(source, nullptr, &error);
        g_object_unref(source);
        if (!written) throw std::runtime_error(error->message);
    }
    // Adds a VEVENT given as iCalendar text, with a description set apart
    // (the text parser is slow on one very long line); its UID.
    std::string addEvent(const std::string& calendar, const std::string& vevent,
                         const std::string& description = {}) {
        ECalClient* c = client(calendar);
        ICalComponent* comp = i_cal_component_new_from_string(vevent.c_str());
        if (!comp) throw std::runtime_error("bad vevent");
        if (!description.empty()) i_cal_component_set_description(comp, description.c_str());
        gchar* uid = nullptr;
        GError* error = nullptr;
        if (!e_cal_client_create_object_sync(c, comp, E_CAL_OPERATION_FLAG_NONE, &uid, nullptr, &error))
            throw std::runtime_error(error->message);
        g_object_unref(comp);
        std::string out = uid ? uid : "";
        g_free(uid);
        events_.emplace_back(calendar, out);
        return out;
    }
    // Every event of a calendar as iCalendar text.
    std::vector<std::string> events(const std::string& calendar) {
        ECalClient* c = client(calendar);
        GSList* objects = nullptr;
        std::vector<std::string> out;
        if (!e_cal_client_get_object_list_sync(c, "#t", &objects, nullptr, nullptr)) return out;
        for (GSList* l = objects; l; l = l->next) {
            gchar* text = i_cal_component_as_ical_string(static_cast<ICalComponent*>(l->data));
            out.emplace_back(text);
            g_free(text);
        }
        e_util_free_nullable_object_slist(objects);
        return out;
    }
    // UIDs of the enabled calendars with this title.
    std::vector<std::string> calendarsTitled(const std::string& title) {
        std::vector<std::string> out;
        GList* sources = e_source_registry_list_enabled(registry_, E_SOURCE_EXTENSION_CALENDAR);
        for (GList* l = sources; l; l = l->next)
            if (title == e_source_get_display_name(E_SOURCE(l->data))) out.emplace_back(e_source_get_uid(E_SOURCE(l->data)));
        g_list_free_full(sources, g_object_unref);
        return out;
    }

private:
    ECalClient* client(const std::string& uid) {
        if (auto it = byId_.find(uid); it != byId_.end()) return it->second;
        ESource* source = e_source_registry_ref_source(registry_, uid.c_str());
        if (!source) throw std::runtime_error("no calendar " + uid);
        GError* error = nullptr;
        EClient* c = nullptr;
        // The calendar service learns of a calendar just made a moment after
        // the registry lists it; until then it knows no source of that UID.
        for (int tries = 0; !c && tries < 200; ++tries) {
            if (error) {
                g_clear_error(&error);
                g_usleep(50000);
            }
            c = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, static_cast<guint32>(-1), nullptr,
                                          &error);
        }
        g_object_unref(source);
        if (!c) throw std::runtime_error(error->message);
        clients_.push_back(E_CAL_CLIENT(c));
        byId_[uid] = E_CAL_CLIENT(c);
        return E_CAL_CLIENT(c);
    }
    ESourceRegistry* registry_ = nullptr;
    std::vector<ECalClient*> clients_;
    std::map<std::string, ECalClient*> byId_;
    std::vector<std::string> added_;
    std::vector<std::pair<std::string, std::string>> events_;  // calendar, event
};

// "20261216T010000Z" for a time.
inline std::string icalUTC(double t) {
    char buffer[32];
    const std::time_t tt = static_cast<std::time_t>(t);
    std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", std::gmtime(&tt));
    return buffer;
}

inline std::string vevent(const std::string& uid, const std::string& summaryLine, const std::string& timing,
                          const std::string& extra = {}) {
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\n" + summaryLine + timing + extra + "END:VEVENT\r\n";
}

}  // namespace tessaloom::testing

/*
 * Turns the simulator's mappings and the node's columns into a Plan, then replays one recorded
 * episode at a time through a SimClient. plan_analysis joins each mapping's names, normalized,
 * with the raw names of the column ids. rollout_episode writes each row's recorded action values
 * into a sampled action through set_slot, steps the simulator, and reads each joined sensor back
 * with read_slot. Slot names become key paths through _path, whose bracket contents the sensor
 * reader's grammar parses, and child walks them. Errors that name the sim's mappings are
 * PublishReportError; lookup and value errors are standard exceptions.
 */
#include "tarvo_cli/flows/sim_replay.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <regex>

#include "pytext/json.hpp"
#include "pytext/pytext.hpp"
#include "pytext/str.hpp"
#include "tarvo_cli/platform/result.hpp"
#include "tarvo_core/projects/sim_validator_util.hpp"
#include "tarvo_core/projects/space_util.hpp"
#include "utf8/casing.hpp"
#include "utf8/utf8.hpp"

namespace tarvo_cli::flows::sim_publication {
namespace {

namespace result = platform::result;
namespace sensor = tarvo_core::orchestration::sensors::sensor;
namespace validator = tarvo_core::projects::sim_validator_util;

// The text of one bracket pair, read by the sensor reader's literal grammar,
// so slot names and sensor mappings agree on what a key is.
Key literal(std::string_view text) {
    // The text is wrapped in one bracket pair so parse_path reads it as a key: "1" gives the whole
    // number 1, and "'pos'" gives the text pos.
    std::vector<Key> keys = sensor::parse_path("[" + std::string(text) + "]");
    return std::move(keys.front());
}

// Renders a key as it stands inside brackets in an error message: a whole number as its digits, a
// text through pytext::repr.
std::string key_text(const Key& key) {
    if (const auto* index = std::get_if<std::int64_t>(&key)) return std::to_string(*index);
    return pytext::repr(std::get<std::string>(key));
}

// The entry under `key`, for writing. A slot the value lacks is a lookup error.
Json& child(Json& node, const Key& key) {
    // A whole-number key addresses only an array, and a text key only an object; any other pairing
    // falls through to the lookup error below.
    if (const auto* index = std::get_if<std::int64_t>(&key)) {
        if (node.is_array()) {
            const auto size = static_cast<std::int64_t>(node.size());
            // Negative indices count from the end, as in Python: -1 in a 3-element array is 2, and
            // -4 stays out of range.
            const std::int64_t i = *index < 0 ? *index + size : *index;
            if (i >= 0 && i < size) return node[static_cast<std::size_t>(i)];
        }
    } else if (node.is_object()) {
        const auto it = node.find(std::get<std::string>(key));
        if (it != node.end()) return *it;
    }
    throw std::out_of_range("the sim's action has no slot [" + key_text(key) + "]");
}

// What an entry of that kind receives: a whole number for a whole-number
// entry (a truth value is none), else a floating-point number.
Json cast(const Json& old, const Json& new_value, std::string_view name) {
    // The kind of the existing entry decides the cast, not the kind of the recorded value: a float
    // slot given 3 stores 3.0, and a whole-number slot given 2.5 stores 2 after rounding half to
    // even.
    if (!old.is_number_integer()) return pytext::to_float(new_value);
    // A truth value goes into a whole-number slot as 1 or 0.
    if (new_value.is_boolean()) return new_value.get<bool>() ? 1 : 0;
    // Unsigned values above the largest int64 cannot be held as a signed whole number, so they are
    // refused with the slot's name.
    if (new_value.is_number_unsigned() &&
        new_value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw std::out_of_range("the recorded value " + new_value.dump() + " does not fit the whole-number slot " +
                                pytext::repr(name));
    if (new_value.is_number_integer()) return new_value.get<std::int64_t>();
    // Texts, nulls, arrays and objects cannot become a whole number.
    if (!new_value.is_number_float())
        throw std::invalid_argument("the recorded value " + pytext::json_str(new_value) +
                                    " is no number for the whole-number slot " + pytext::repr(name));
    const double x = new_value.get<double>();
    // Only the range error of the rounding is reworded with the slot's name; the std::domain_error
    // for a non-finite value passes unchanged.
    try {
        return pytext::round_to_int(x);
    } catch (const std::out_of_range&) {
        throw std::out_of_range("the recorded value " + pytext::float_str(x) + " does not fit the whole-number slot " +
                                pytext::repr(name));
    }
}

// The platform's name of a slot mapping, quoted for a message.
std::string quoted_name(const Json& mapping) {
    const std::vector<std::string> names = mapping_names(mapping);
    return names.empty() ? "(unnamed)" : pytext::repr(names.front());
}

std::string quoted_list(const std::vector<std::string>& names) {
    // The names go in as given, joined with ", "; the callers pass them already quoted.
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

class Join {
public:
    // Both members refer into `columns`, so a Join must not outlive the node answer it was built
    // from; "raw_names" is looked up once, here.
    explicit Join(const Json& columns) : m_columns(columns), m_raw(result::required(columns, "raw_names")) {}

    // The first column of `role` whose raw name has the identity of one of the
    // mapping's names, trying the names in order.
    std::optional<std::string> column(const Json& mapping, std::string_view role) const {
        const std::vector<std::string> ids = result::texts(result::list_at(m_columns, role));
        // The names are the outer loop, so the platform's name wins: when it and name_mapped each
        // match a different column, the column of the platform's name is returned.
        for (const std::string& candidate : mapping_names(mapping)) {
            const std::string wanted = normalized(candidate);
            for (const std::string& id : ids)
                if (normalized(raw_name(id)) == wanted) return id;
        }
        return std::nullopt;
    }

    std::string raw_name(const std::string& id) const { return pytext::json_str(result::required(m_raw, id)); }

private:
    const Json& m_columns;
    const Json& m_raw;
};

// Never returns; the wording says "replayed" for an action and "read" for a sensor.
[[noreturn]] void refuse_slotless(const Json& mapping, std::string_view role) {
    throw PublishReportError("The sim's mappings give its " + std::string(role) + " " + quoted_name(mapping) +
                             " no slot name, so it cannot be " + (role == "action" ? "replayed" : "read") +
                             "; name every slot in the sim's mappings");
}

std::chrono::duration<double> seconds(double s) { return std::chrono::duration<double>(s); }

}  // namespace

std::string normalized(std::string_view name) {
    const std::string lowered = utf8::lower(pytext::strip(name));
    std::string out;
    bool in_space = false;
    for (std::size_t pos = 0; pos < lowered.size();) {
        const std::size_t start = pos;
        const char32_t c = utf8::next(lowered, pos);
        // A run of white space of any length becomes a single "_", so "Wheel \t Speed" gives
        // "wheel_speed"; strip has already removed white space at both ends, so no "_" leads or
        // trails.
        if (pytext::is_space(c)) {
            if (!in_space) out += '_';
            in_space = true;
            continue;
        }
        in_space = false;
        // The code point's bytes are copied from the lowered text as they stand, so a multi-byte
        // UTF-8 character passes whole.
        out.append(lowered, start, pos - start);
    }
    return out;
}

std::vector<Key> _path(std::string_view name) {
    // Every "[...]" without brackets inside, left to right.
    std::vector<std::string_view> parts;
    // When a '[' comes before the closing ']', the scan restarts at that inner '['. In "[a[b]"
    // only "b" is taken, and the rebuilt check below then refuses the name.
    for (std::size_t pos = 0;;) {
        const std::size_t open = name.find('[', pos);
        if (open == std::string_view::npos) break;
        const std::size_t close = name.find_first_of("[]", open + 1);
        if (close == std::string_view::npos) break;
        if (name[close] == '[') {
            pos = close;
            continue;
        }
        parts.push_back(name.substr(open + 1, close - open - 1));
        pos = close + 1;
    }
    std::vector<Key> keys;
    std::string rebuilt;
    // Each part is parsed before the name as a whole is checked, so bad bracket content throws
    // std::invalid_argument from the reader even when the name would also be refused.
    for (const std::string_view part : parts) {
        keys.push_back(literal(part));
        rebuilt.append("[").append(part).append("]");
    }
    // Rebuilding from the parts catches any text outside the brackets: "pos", "['a'] [1]" and
    // "['a']x" are refused, while "['a'][1]" passes, with white space allowed only at its ends.
    // The empty name rebuilds to "" and yields no keys.
    if (rebuilt != pytext::strip(name))
        throw PublishReportError("Can't address the sim's slot '" + std::string(name) + "'");
    return keys;
}

Json& set_slot(Json& value, std::string_view name, const Json& new_value) {
    const std::vector<Key> keys = _path(name);
    // An empty name addresses the whole action, which is then cast as a single value.
    if (keys.empty()) {
        value = cast(value, new_value, name);
        return value;
    }
    Json* node = &value;
    // Walks every key but the last; a missing slot throws std::out_of_range at that step, and
    // nothing is created along the way.
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) node = &child(*node, keys[i]);
    // The last entry is replaced in place with a value of its own kind, so the action keeps its
    // shape.
    Json& entry = child(*node, keys.back());
    entry = cast(entry, new_value, name);
    return value;
}

std::optional<double> read_slot(const Json& obs, std::string_view name) {
    try {
        // The reader gets the expression "lambda sensors: sensors" followed by the slot name, e.g.
        // "lambda sensors: sensors['pos'][1]" for the name "['pos'][1]".
        const sensor::Sensor reader{std::string(name), "lambda sensors: sensors" + std::string(name)};
        Json value = reader.sense(obs);
        // A one-element list such as [0.5] is read as 0.5.
        if (value.is_array() && value.size() == 1) value = Json(value[0]);
        const double number = pytext::to_float(value);
        // NaN and the infinities count as unreadable, like a missing slot.
        if (!std::isfinite(number)) return std::nullopt;
        return number;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> _field(const Json& mapping, std::string_view key) {
    if (!mapping.is_object()) return std::nullopt;
    const auto it = mapping.find(key);
    // A member that is present but not text, or is empty, counts as absent, so "" never becomes a
    // slot name.
    if (it == mapping.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
    return it->get<std::string>();
}

std::vector<std::string> mapping_names(const Json& mapping) {
    // Matches only a whole bare array index such as "[3]"; "[1][2]" and "['a']" do not match.
    static const std::regex array_slot(R"(\[[0-9]+\])");
    const std::optional<std::string> name = _field(mapping, "name");
    const std::optional<std::string> mapped = _field(mapping, "name_mapped");
    // When name is a bare array index and name_mapped is set, name_mapped becomes the platform's
    // name: name "[2]" with name_mapped "speed" gives ["speed", "[2]"], while name "['v']" with
    // name_mapped "velocity" gives ["['v']", "velocity"].
    const std::optional<std::string> platform = name && mapped && std::regex_match(*name, array_slot) ? mapped : name;
    std::vector<std::string> names;
    // The order is platform, mapped, name, with absent names and repeats dropped.
    for (const auto* candidate : {&platform, &mapped, &name})
        if (*candidate && std::find(names.begin(), names.end(), **candidate) == names.end())
            names.push_back(**candidate);
    return names;
}

Plan plan_analysis(const Json& mappings, const Json& columns) {
    const Join join(columns);
    const Json& sensor_mappings = result::list_at(mappings, "sensors");
    const Json& action_mappings = result::list_at(mappings, "actions");

    std::vector<SlotColumn> sensors;
    std::vector<const Json*> joined_sensors;
    // Sensors that join no column are skipped silently. Only joined ones must carry a slot name,
    // and this is checked after the join, which may succeed through name_mapped alone.
    for (const Json& mapping : sensor_mappings) {
        const std::optional<std::string> column = join.column(mapping, "sensor_variables");
        // A column id of "" counts as not joined.
        if (!column || column->empty()) continue;
        const std::optional<std::string> slot = _field(mapping, "name");
        if (!slot) refuse_slotless(mapping, "sensor");
        sensors.emplace_back(*slot, *column);
        joined_sensors.push_back(&mapping);
    }

    std::vector<SlotColumn> actions;
    std::vector<std::string> unfed;
    // Every action must carry a slot name, checked before its join; actions without a column are
    // gathered so that one error names them all.
    for (const Json& mapping : action_mappings) {
        const std::optional<std::string> slot = _field(mapping, "name");
        if (!slot) refuse_slotless(mapping, "action");
        const std::optional<std::string> column = join.column(mapping, "action_variables");
        if (!column || column->empty()) {
            unfed.push_back(quoted_name(mapping));
            continue;
        }
        actions.emplace_back(*slot, *column);
    }
    if (!unfed.empty())
        throw PublishReportError("The dataset on this node has no action column for the sim's action" +
                                 std::string(unfed.size() > 1 ? "s" : "") + " " + quoted_list(unfed) +
                                 "; every action is replayed from the dataset");

    if (sensors.empty()) {
        std::vector<std::string> named;
        for (const Json& mapping : sensor_mappings) {
            // The message quotes at most the first ten sensor names.
            if (named.size() == 10) break;
            named.push_back(quoted_name(mapping));
        }
        throw PublishReportError("None of the sim's sensors (" + quoted_list(named) +
                                 ") is a sensor column of the dataset");
    }

    // Two sensors on one column would interleave their values in its predictions.
    std::map<std::string, std::size_t> first_of_column;
    // The map keeps the index of the first sensor on each column, so the error names that sensor
    // and the later one.
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        const auto [it, fresh] = first_of_column.emplace(sensors[i].second, i);
        if (!fresh)
            throw PublishReportError("The sim's sensors " + quoted_name(*joined_sensors[it->second]) + " and " +
                                     quoted_name(*joined_sensors[i]) + " both match the dataset's column " +
                                     pytext::repr(join.raw_name(sensors[i].second)) +
                                     "; give them distinct names in the sim's mappings");
    }

    std::vector<std::string> core;
    // core lists the raw names in the order of sensors, so core[i] belongs to sensors[i].
    for (const SlotColumn& pair : sensors) core.push_back(join.raw_name(pair.second));
    return Plan{.sensors = std::move(sensors), .actions = std::move(actions), .core = std::move(core)};
}

Json sim_mappings(SimClient& client) {
    try {
        // Any exception in this block, whether from the call or from result::required on its
        // answer, is logged at debug level and leads to the fallback below.
        const Json answer = client.get_mappings();
        return Json{{"sensors", Json(result::required(result::required(answer, "sensor_space"), "mappings"))},
                    {"actions", Json(result::required(result::required(answer, "action_space"), "mappings"))}};
    } catch (const std::exception& e) {
        logger().debug("get_mappings() failed (" + std::string(e.what()) + "); reading the spaces");
    }
    Json sensors = tarvo_core::projects::space_util::convert_space_to_json(client.sensor_space_info());
    Json actions = tarvo_core::projects::space_util::convert_space_to_json(client.action_space_info());
    return Json{{"sensors", std::move(sensors)}, {"actions", std::move(actions)}};
}

Json rollout_episode(SimClient& client, const Plan& plan, const Json& episode, double call_timeout_s) {
    const auto limit = seconds(call_timeout_s);
    // The sampled action gives every slot an entry of the right kind, so set_slot finds each path
    // and has a kind to cast to; slots the plan does not name keep their sampled values.
    const Json template_action =
        validator::as_compute_sees(validator::_to_compute_space(client.action_space_info(limit)).sample());

    Json predictions = Json::object();
    // Each column starts as an empty list, so it gets an entry for every recorded observation even
    // when none can be read.
    for (const SlotColumn& pair : plan.sensors) predictions[pair.second] = Json::array();
    // Appends the value of every joined sensor; whether all could be read.
    const auto record = [&](const Json& observation) {
        const Json seen = validator::as_compute_sees(observation);
        bool complete = true;
        for (const SlotColumn& pair : plan.sensors) {
            const std::optional<double> value = read_slot(seen, pair.first);
            complete = complete && value.has_value();
            // An unreadable value is stored as null rather than skipped, so all columns keep the
            // same length and index i is the same observation in each.
            predictions[pair.second].push_back(value ? Json(*value) : Json(nullptr));
        }
        return complete;
    };

    // The reset observation stands for row 0, whose recorded actions are never applied. Rows 1 to
    // n_rows - 1 each drive one step, so n_rows 5 gives at most 5 values per column, and n_rows of
    // 1 or less gives only the reset's.
    record(client.reset(limit).first);
    // The action persists across rows, so a null recorded value leaves the slot as the previous
    // row, or the sample, set it.
    Json action = validator::as_compute_sees(template_action);
    const Json& n_rows_value = result::required(episode, "n_rows");
    if (!n_rows_value.is_number_integer())
        throw std::invalid_argument("the compute node's episode record has no whole-number 'n_rows'");
    const auto n_rows = n_rows_value.get<std::int64_t>();
    const Json& recorded = result::required(episode, "actions");
    for (std::int64_t row = 1; row < n_rows; ++row) {
        for (const auto& [slot, column] : plan.actions) {
            const Json& values = result::required(recorded, column);
            // A column whose list does not reach this row is an error, not a shorter episode.
            if (!values.is_array() || static_cast<std::uint64_t>(row) >= values.size())
                throw std::out_of_range("the compute node's action column '" + column + "' has no row " +
                                        std::to_string(row));
            const Json& value = values[static_cast<std::size_t>(row)];
            if (!value.is_null()) set_slot(action, slot, value);
        }
        const auto step = client.step(validator::as_compute_sees(action), limit);
        // The step's observation is recorded before the loop stops, so an unreadable sensor or the
        // episode's end still leaves that row's values, with null where a value was unreadable.
        if (!record(step.observation) || step.terminated || step.truncated) break;
    }
    return predictions;
}

}  // namespace tarvo_cli::flows::sim_publication

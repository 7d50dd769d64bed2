/*
 * Tests SerializerJson: its output keeps key order and parses back to an equal value, writing
 * never throws on bad UTF-8 or non-finite numbers, and reading throws std::invalid_argument on
 * text that is not JSON.
 */
#include "tarvo_core/networking/serializer_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {

using tarvo_core::networking::serializer_json::Json;
using tarvo_core::networking::serializer_json::SerializerJson;

TEST(SerializerJson, KeepsKeyOrderAndRoundTrips) {
    Json value = Json::object();
    value["action_space"] = {{"space", "Box"}, {"mappings", Json::array({{{"name", "[0]"}}})}};
    value["sensor_space"] = {{"space", "Dict"}, {"mappings", Json::array()}};
    const std::string text = SerializerJson().serialize(value);
    // action_space was inserted first and has to appear first in the text.
    EXPECT_LT(text.find("action_space"), text.find("sensor_space"));
    EXPECT_EQ(SerializerJson().deserialize(text), value);
    // A default-constructed Json is null and serializes as "null".
    EXPECT_EQ(SerializerJson().serialize(Json()), "null");
}

TEST(SerializerJson, WritesBadTextAndNonFiniteNumbersWithoutThrowing) {
    // A four-byte string that ends in a lone UTF-8 lead byte, which makes it invalid UTF-8, next
    // to a NaN.
    const Json value = {{"name", std::string("caf\xC3", 4)}, {"x", std::nan("")}};
    const std::string text = SerializerJson().serialize(value);
    // NaN is written as null.
    EXPECT_NE(text.find("\"x\": null"), std::string::npos);
    // The invalid byte comes out as the U+FFFD replacement character, not as an exception.
    EXPECT_NE(text.find("caf\xEF\xBF\xBD"), std::string::npos);
}

TEST(SerializerJson, RefusesTextThatIsNotJson) {
    // Truncated input: an object cut off after its first key.
    EXPECT_THROW(SerializerJson().deserialize("{\"a\": "), std::invalid_argument);
}

}  // namespace

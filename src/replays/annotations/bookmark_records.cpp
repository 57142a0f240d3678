/*
 * Describes how the saved camera and the replay bookmark map to JSON keys, and how the camera mode
 * is spelled. ReplayBookmark's camera field goes through the CameraBookmark descriptor, which in
 * turn uses the CameraMode codec at the end. Each descriptor is a function-local static, built on
 * the first call and returned by reference from then on; the pointer argument only selects the
 * overload.
 */
#include "src/replays/annotations/annotation_records.h"

namespace vv {

using json::RecordDescriptor;

namespace {

// Five accepted spellings for two modes. The last three are read but not written back: a file
// holding "Top-Down" loads as FreeCam and is next saved as "FreeCam".
constexpr std::pair<std::string_view, CameraMode> kCameraModeNames[] = {
    {"FollowThirdPerson", CameraMode::FollowThirdPerson}, {"FreeCam", CameraMode::FreeCam},
    {"FollowFirstPerson", CameraMode::FollowThirdPerson}, {"Top-Down", CameraMode::FreeCam},
    {"TopDown", CameraMode::FreeCam}};

}  // namespace

const RecordDescriptor<CameraBookmark>& json_descriptor(const CameraBookmark*) {
  using T = CameraBookmark;
  static const auto d = RecordDescriptor<T>("CameraBookmark")
                            .required("mode", &T::mode)
                            .required("followed_slot", &T::followed_slot)
                            .required("free_eye", &T::free_eye)
                            .required("free_yaw_deg", &T::free_yaw_deg)
                            .required("free_pitch_deg", &T::free_pitch_deg);
  return d;
}

const RecordDescriptor<ReplayBookmark>& json_descriptor(const ReplayBookmark*) {
  using T = ReplayBookmark;
  static const auto d = RecordDescriptor<T>("ReplayBookmark")
                            .required("match_key", &T::match_key)
                            .required("time_s", &T::time_s)
                            .required("camera", &T::camera)
                            .optional("show_drawings", &T::show_drawings)
                            .optional("match_time_s", &T::match_time_s);
  return d;
}

}  // namespace vv

namespace vv::json {

vv::Status JsonCodec<CameraMode>::read(JsonSource& s, CameraMode& v) {
  return read_unit_variant<CameraMode>(s, v, kCameraModeNames, expected());
}
void JsonCodec<CameraMode>::write(JsonWriter& w, const CameraMode& v) {
  w.string(v == CameraMode::FreeCam ? "FreeCam" : "FollowThirdPerson");
}

}  // namespace vv::json

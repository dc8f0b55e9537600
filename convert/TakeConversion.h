// The take step of an export run: every checked animation of the bone
// plug-in's document becomes a take, its keys copied onto the bone nodes'
// translation and rotation curves (KeyTrack) or the skeleton sampled frame by
// frame through the bone plug-in (BakeAnimation). Frame f is placed at f / 60
// seconds. When no animation makes a take, the scene gets the empty take
// "001". Keyed takes are then made whole (CompleteTakes).
//
// Rotation curves are Euler angles in degrees (order X, Y, Z). Each angle is
// kept within 180 degrees of the previous key of its curve, and of the two
// Euler triples of a rotation the one nearest the previous key is kept, so
// that players interpolating the curves take the short way round; the first
// key of a curve is the plain decomposition, between -180 and 180.
//
// Cost: linear in keys (keyed) and in frames x bones (baked); the six curves
// of a bone are looked up once per take, never per key. Making takes whole
// is linear in nodes x takes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "hostapi/ExportOptions.h"
#include "hostapi/MQInterface.h"
#include "scene/KFbxTypes.h"

namespace rigloft {

class AffineTransform;
class ExportLog;
class KFbxNode;
class KFbxScene;
class NameRegistry;

namespace bonedoc {
class TrackRecord;
class XSDocument;
}  // namespace bonedoc

// Sends one user message to the bone plug-in, given its description text
// ("FrameMove:12"); the export run sends it through the host.
using BoneMessageSender = std::function<void(const std::string& description)>;

// The run's sender: SendUserMessage through the host to the bone plug-in
// (product 0xBD1224DB, plug-in 44) for the document, no message; the answer
// is ignored.
BoneMessageSender BonePluginSender(MQDocument document);

// The angle plus or minus whole turns so that it lies within 180 degrees of
// reference: above reference - 180 ... reference + 180. Closed form, so that
// curves that wound many turns cost no more than others.
double NormalizeAngle(double reference, double angle);

// The Euler angles (degrees, X, Y, Z) of the rotation of a transform. With
// previous null: RotationPart as it is. Otherwise the one of the rotation's
// two Euler triples whose angles, each brought within 180 degrees of the
// previous key's (NormalizeAngle), lie nearest the previous key.
Double3 ContinuousEuler(const AffineTransform& transform, const Double3* previous);

void SendSetAnimationSet(const BoneMessageSender& send, int number);
void SendFrameMove(const BoneMessageSender& send, int frame);

// Copies one track onto the node's take node takeName (created here):
// translation keys are the node's "Lcl Translation" plus the key's offset,
// rotation keys the quaternions as Euler angles. Keys given out of frame
// order are taken in frame order (stably), so curves stay time-ordered and
// continuity follows time.
void KeyTrack(KFbxNode& node, const std::string& takeName, const bonedoc::TrackRecord& track);

// Poses the skeleton at frames 0 ... lastFrame ("FrameMove:") and keys every
// node's six curves with bone i's current transform (translation absolute).
// nodes[i] belongs to bone i; nodes beyond the document's bones are ignored.
// A lastFrame below 0 bakes frame 0 only. The caller keeps the bake within
// BakeFits: every frame of every bone holds six keys in memory.
void BakeAnimation(const std::vector<KFbxNode*>& nodes, const std::string& takeName, int lastFrame,
                   const bonedoc::XSDocument& bones, const BoneMessageSender& send);

// Makes the written takes whole. Players keep the pose the previous take
// left wherever a take has no curve (they do not reset a rig between
// animations), so a node whose translation (rotation, scaling) any written
// take keys gets its three translation (rotation, scaling) curves in every
// written take, and each of those curves that has no key there gets
// constant keys holding the node's rest value ("Lcl Translation", "Lcl
// Rotation", "Lcl Scaling") at the take's first and last key times. The
// take's span stays what it was: a take without any key gets its key at 0
// and keeps its span of 0 to 1 second in its take info. Written takes are
// the scene's takes other than "Default" and those whose info is not
// selected; every node of the scene is looked at. Take nodes a node lacks
// are appended in the scene's take order, so the takes are written in the
// same order as before. Baked takes key every curve of every bone and get
// nothing. Cost: nodes x takes.
void CompleteTakes(KFbxScene& scene);

// The most bone poses (frames x bones) one bake may sample. A bake costs
// about 400 bytes of keys per pose, so this is about as much as the
// process's address space can hold: a bake above it could only run out of
// memory after a long while (a stray key at frame 2,000,000,000 asks for
// billions of poses). 4,000,000 in a 32-bit process (1.5 GiB of keys);
// 16,000,000 in a 64-bit one (1,000 bones x 16,000 frames).
inline constexpr long long kMaxBakedPoses = sizeof(void*) >= 8 ? 16000000LL : 4000000LL;

// Whether a bake of frames 0 ... lastFrame of that many bones stays within
// kMaxBakedPoses (no bone counts as one: every frame is still posed).
bool BakeFits(int lastFrame, size_t bones);

// The whole take step (animations in document order): the animations the
// options choose, keyed or baked as they say. Take names come from
// takeNames, which first reserves "Default" (the scene's own take) so that an
// animation of that name gets "Default_1". Animation names are code page 932
// and become UTF-8 here. Returns the number of takes made from animations,
// or kTakesRefused after logging an error entry when a bake does not fit
// (BakeFits): the run must then fail, since the file would lack that take.
// Other problems of the document (more tracks than bones, a bake without
// keys to bound it, a name that is not code page 932) are logged as
// warnings and worked around. The takes made are completed (CompleteTakes).
inline constexpr int kTakesRefused = -1;
int ConvertTakes(KFbxScene& scene, const std::vector<KFbxNode*>& boneNodes, const bonedoc::XSDocument& bones,
                 const ExportOptions& options, const BoneMessageSender& send, NameRegistry& takeNames, ExportLog& log);

}  // namespace rigloft

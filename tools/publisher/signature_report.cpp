/*
 * Turns a manifest's signature verdict into Drift entries. SignatureFindings decides whether to
 * check at all: with keys it defers to SignatureDrift, and without any it warns and flags only a
 * manifest with no signature.
 */
#include "signature_report.h"

#include "sync/signature.h"

namespace qs::publish {

std::vector<Drift> SignatureDrift(const LoadedManifest& loaded, const std::vector<crypto::PublicKey>& keys) {
    std::vector<Drift> out;
    switch (sync::VerifySignatures(loaded.bytes, keys)) {
        case sync::SignatureVerdict::Valid:
            break;
        case sync::SignatureVerdict::Unsigned:
            out.push_back({"signature", "manifest", "unsigned (players' programs built with the key refuse it)"});
            break;
        // Lists every key id the manifest was signed with and the id of each given key ("?" when
        // one cannot be derived), so the two can be compared.
        case sync::SignatureVerdict::UnknownKey: {
            std::string ids;
            for (const sync::SignatureLine& line : sync::SplitSignatures(loaded.bytes).lines)
                ids += (ids.empty() ? "" : ", ") + line.keyId;
            std::string given;
            for (const crypto::PublicKey& key : keys) given += (given.empty() ? "" : ", ") + sync::KeyIdOf(key).value_or("?");
            out.push_back({"signature", "manifest", "signed by key " + ids + ", not by the key given (" + given + ")"});
            break;
        }
        case sync::SignatureVerdict::BadSignature:
            out.push_back({"signature", "manifest", "does not verify (changed after it was signed, or damaged)"});
            break;
    }
    // Checked whatever the verdict, so an unsigned manifest without a serial yields two entries.
    if (!loaded.manifest.serial) out.push_back({"signature", "manifest", "no serial in [Update]"});
    return out;
}

std::vector<Drift> SignatureFindings(const LoadedManifest& loaded, const std::vector<crypto::PublicKey>& keys,
                                     bool allowUnsigned, const Output& output) {
    // The serial check is only in SignatureDrift, so without keys a missing serial is not
    // reported.
    if (!keys.empty()) return SignatureDrift(loaded, keys);
    output.err << "warning: signature NOT checked (no public key: give --key, or PublicKeys in quillsync-publish.ini)\n";
    // Without keys, a signed manifest passes unchecked; only one with no signature lines at all is
    // a finding.
    if (sync::SplitSignatures(loaded.bytes).lines.empty() && !allowUnsigned)
        return {{"signature", "manifest",
                 "unsigned (players' programs built with a key refuse it; --unsigned accepts it knowingly)"}};
    return {};
}

}  // namespace qs::publish

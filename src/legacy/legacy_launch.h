#pragma once
// The legacy program's documents: the same show document, engine, outputs
// and remote as Cuedeck Plus X, with the legacy layers (LegacyLayer on
// LegacyMovie) and timed mixes in its video views. The program itself runs
// on the shared application delegate (app/launch.h).

namespace cdk {

class DocumentController;

// Installs the legacy program's documents: a show document with its remote
// control and outputs whose views play legacy layers with timed mixes.
void installLegacyDocumentFactory(DocumentController& controller);

}  // namespace cdk

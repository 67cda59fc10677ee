#pragma once

#include <QByteArray>
#include <QUuid>

// One page offered for a document.
struct PageCandidate
{
    // New for every candidate; tells the page tiles apart.
    QUuid id;
    // The page as JPEG at quality 0.9.
    QByteArray imageData;
    // A page outline was found (the data is the straightened page, or the whole picture when the
    // outline fills it), and every page of a PDF; false when no outline was found.
    bool looksLikeDocument = false;
    // The shorter side of the encoded image is under 600 pixels.
    bool isLowResolution = false;
};

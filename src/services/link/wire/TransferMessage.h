#pragma once

#include "services/link/wire/LinkDragItem.h"
#include "services/link/wire/LinkDragPosition.h"
#include "services/link/wire/TransferAction.h"
#include "services/link/wire/TransferHello.h"
#include "services/link/wire/TransferSummary.h"

#include <QByteArray>
#include <QString>
#include <type_traits>
#include <variant>

// One message between the two devices; each travels in a frame of its own (TransferFrame).
class TransferMessage
{
public:
    // The first message of each side.
    struct Hello
    {
        TransferHello hello;
        bool operator==(const Hello&) const = default;
    };
    struct Request
    {
        TransferAction action = TransferAction::send;
        bool operator==(const Request&) const = default;
    };
    // The byte count of the archive that follows.
    struct Begin
    {
        qint64 size = 0;
        bool operator==(const Begin&) const = default;
    };
    // One piece of the archive, in order.
    struct Chunk
    {
        QByteArray bytes;
        bool operator==(const Chunk&) const = default;
    };
    // The receiver's summary after merging an archive.
    struct Result
    {
        TransferSummary summary;
        bool operator==(const Result&) const = default;
    };
    // The sender cannot do what was asked, or refuses the connection; the text is for the user.
    struct Failure
    {
        QString text;
        bool operator==(const Failure&) const = default;
    };
    // The sender's latest judgement of how near the other device is.
    struct Proximity
    {
        bool isNear = false;
        bool operator==(const Proximity&) const = default;
    };
    struct DragBegin
    {
        LinkDragItem item;
        bool operator==(const DragBegin&) const = default;
    };
    struct DragMove
    {
        LinkDragPosition position;
        bool operator==(const DragMove&) const = default;
    };
    // Dropped past the edge, or cancelled.
    struct DragEnd
    {
        bool dropped = false;
        bool operator==(const DragEnd&) const = default;
    };
    // The end of an archive.
    struct End
    {
        bool operator==(const End&) const = default;
    };

    using Case
        = std::variant<Hello, Request, Begin, Chunk, Result, Failure, Proximity, DragBegin, DragMove, DragEnd, End>;
    // In the order of Case, which is not the order of the frame types.
    enum class Kind
    {
        hello,
        request,
        begin,
        chunk,
        result,
        failure,
        proximity,
        dragBegin,
        dragMove,
        dragEnd,
        end,
    };

private:
    template<typename C, typename V> struct CaseOf;
    template<typename C, typename... Cases>
    struct CaseOf<C, std::variant<Cases...>> : std::bool_constant<(std::is_same_v<C, Cases> || ...)>
    {
    };

public:
    template<typename C> static constexpr bool isCase = CaseOf<C, Case>::value;

    // From any one case: TransferMessage::End {}.
    template<typename C>
    requires isCase<std::remove_cvref_t<C>> TransferMessage(C&& value)
        : m_case(std::forward<C>(value))
    {
    }

    Kind kind() const { return static_cast<Kind>(m_case.index()); }
    const Case& value() const { return m_case; }
    // The case's value; nullptr for another case.
    template<typename C> const C* as() const { return std::get_if<C>(&m_case); }

    // The same case with equal values.
    bool operator==(const TransferMessage&) const = default;

private:
    Case m_case;
};

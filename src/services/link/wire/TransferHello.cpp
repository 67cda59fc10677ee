/*
 * Converts the greeting to and from a JSON object, using the same four keys in both directions.
 */
#include "services/link/wire/TransferHello.h"

QString TransferHello::thisPlatform()
{
    return QStringLiteral("Linux");
}

Json::Value TransferHello::toJson() const
{
    Json::Value object = Json::Value::object();
    Json::put(object, "protocolVersion", protocolVersion);
    Json::put(object, "deviceID", deviceID);
    Json::put(object, "deviceName", deviceName);
    Json::put(object, "platform", platform);
    return object;
}

TransferHello TransferHello::fromJson(const Json::Value& object)
{
    TransferHello hello;
    // The version is read but not compared with currentProtocolVersion, so a hello of another
    // version still parses and its caller can tell the versions apart.
    hello.protocolVersion = Json::need(object, "protocolVersion", Json::integer);
    hello.deviceID = Json::need(object, "deviceID", Json::uuid);
    hello.deviceName = Json::need(object, "deviceName", Json::string);
    hello.platform = Json::need(object, "platform", Json::string);
    return hello;
}

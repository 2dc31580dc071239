/*
 * Compares what the plug-in factory reports about itself and its classes with the expected tables,
 * then hands back the id from which instances are created. The result is true when there are two
 * classes and both categories match; other mismatches are reported through check without changing
 * it. If either newer factory interface is absent, the function returns false early and leaves
 * componentId unwritten.
 */
#include "Checks.h"

namespace probe
{
bool checkFactory (IPluginFactory& factory, TUID componentId)
{
    PFactoryInfo info {};
    check (factory.getFactoryInfo (&info) == kResultOk && std::string (info.vendor) == vendor,
           "factory vendor is " + quoted (vendor), info.vendor);
    // Compared as a whole, so an additional flag fails as well.
    check (info.flags == PFactoryInfo::kUnicode, "factory flags are 16 (unicode)", std::to_string (info.flags));

    const auto numClasses = factory.countClasses();
    check (numClasses == 2, "factory has two classes", std::to_string (numClasses));

    // These ask the same factory object for its newer interfaces and are null where it does not
    // offer them.
    FUnknownPtr<IPluginFactory2> factory2 (&factory);
    FUnknownPtr<IPluginFactory3> factory3 (&factory);

    if (! check (factory2 != nullptr && factory3 != nullptr, "factory offers IPluginFactory2 and 3"))
        return false;

    bool classesOk = numClasses == 2;

    // The smaller count keeps the index inside the two expected entries, and a factory with no
    // classes skips the loop.
    for (int32 i = 0; i < std::min (numClasses, 2); ++i)
    {
        const auto& expected = expectedClasses[i];
        const auto prefix = "class " + std::to_string (i) + " ";
        PClassInfo2 c {};
        PClassInfoW w {};
        factory2->getClassInfo2 (i, &c);
        factory3->getClassInfoUnicode (i, &w);

        // The operator does not short-circuit, so this check still runs and reports after an
        // earlier class has failed.
        classesOk &= check (std::string (c.category) == expected.category,
                            prefix + "category is " + quoted (expected.category), c.category);
        const auto cid = platformByteOrder (expected.cid);
        check (std::memcmp (c.cid, cid.data(), 16) == 0,
               prefix + "id is " + hexBytes (reinterpret_cast<const char*> (cid.data()), 16), hexBytes (c.cid, 16));
        // The 8-bit and the UTF-16 record are filled separately, so both have to carry the name.
        check (std::string (c.name) == pluginName && fromString128 (w.name) == pluginName,
               prefix + "name is " + quoted (pluginName), c.name);
        check (std::string (c.vendor) == vendor && fromString128 (w.vendor) == vendor,
               prefix + "vendor is " + quoted (vendor), c.vendor);
        check (std::string (c.version) == version, prefix + "version is " + quoted (version), c.version);
        check (std::string (c.subCategories) == subCategories,
               prefix + "subcategories are " + quoted (subCategories), c.subCategories);
        check (std::string (c.sdkVersion) == sdkVersion, prefix + "SDK version is " + quoted (sdkVersion), c.sdkVersion);
        check (c.cardinality == PClassInfo::kManyInstances, prefix + "cardinality is many instances",
               std::to_string (c.cardinality));
        check (c.classFlags == 0, prefix + "class flags are 0", std::to_string (c.classFlags));
    }

    // Go on with the id the factory gives, so that a wrong id does not hide everything else.
    PClassInfo component {};
    factory.getClassInfo (0, &component);
    // As a parameter componentId is just a pointer; taking sizeof of the type gives the full 16
    // bytes.
    std::memcpy (componentId, component.cid, sizeof (TUID));
    return classesOk;
}
}

// Registry of named settings ("resources"). Values live in the modules'
// variables and change only through the modules' setters.
#pragma once

#include <cstdio>
#include <variant>

// A fixed underlying type, so that registration can test a record for a
// value other than the two and refuse it without undefined behaviour.
enum ResourceType : int { RES_INTEGER = 0, RES_STRING = 1 };

// A setting value: an int for integer settings, a text for string settings.
typedef std::variant<int, const char *> ResourceValue;

typedef int (*resource_set_int_func_t)(int value, int param);
typedef int (*resource_set_string_func_t)(const char *value, int param);

// One setting as a module declares it in a static table; tables end with a
// record whose name is null. Build records with resource_int/resource_string.
struct Resource {
    const char *name;
    ResourceType type;
    int factory_int;
    const char *factory_string;  // never null for a string setting
    int *value_int;              // the module's variable (integer settings)
    char **value_string;         // the module's heap text (string settings)
    resource_set_int_func_t set_int;
    resource_set_string_func_t set_string;
    int param;  // passed back to the setter unchanged
};

constexpr Resource resource_int(const char *name, int factory, int *value,
                                resource_set_int_func_t setter, int param = 0)
{
    return Resource{name, RES_INTEGER, factory, nullptr, value, nullptr, setter, nullptr, param};
}

constexpr Resource resource_string(const char *name, const char *factory, char **value,
                                   resource_set_string_func_t setter, int param = 0)
{
    return Resource{name, RES_STRING, 0, factory, nullptr, value, nullptr, setter, param};
}

constexpr Resource RESOURCE_LIST_END = {nullptr, RES_INTEGER, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0};

int resources_init(const char *machine_name);
int resources_register(const Resource *table);
void resources_shutdown();

int resources_set_value(const char *name, ResourceValue value);
int resources_set_value_string(const char *name, const char *text);
// A change the program makes for this run only (autostart switching the
// drives its way, sound off after its device failed): the settings file keeps the value from before it until an
// ordinary change (the user's, an option's, the file's) replaces it.
int resources_set_value_for_run(const char *name, ResourceValue value);
int resources_set_value_fmt(ResourceValue value, const char *name_format, ...)
    __attribute__((format(printf, 2, 3)));
int resources_toggle(const char *name, int *new_value);
int resources_get_value(const char *name, ResourceValue *value);
int resources_get_value(const char *name, int *value);
int resources_get_value(const char *name, const char **value);
int resources_get_value_fmt(int *value, const char *name_format, ...)
    __attribute__((format(printf, 2, 3)));
int resources_get_value_fmt(const char **value, const char *name_format, ...)
    __attribute__((format(printf, 2, 3)));
int resources_get_default_value(const char *name, ResourceValue *value);
int resources_query_type(const char *name);
int resources_get_num();  // number of registered settings
int resources_set_defaults();
int resources_write_entry(FILE *f, int index);
int resources_print_entry(FILE *f, const char *name);

// Settings file (orba.ini).
int resources_load(const char *path);
int resources_save(const char *path);
int resources_parse_line(FILE *f, const char *path, int line_num);
// Applies the lines that follow in f up to the end of the file or a line
// beginning with "[" (the settings file's section, a ROM set file), logging
// each invalid and unknown line with its number; the first line read is
// first_line. -1 when a line was invalid (the others are applied), else 0.
int resources_read_section(FILE *f, const char *path, int first_line);

// The registry's machine name ("C64"), the settings file's section name.
const char *resources_machine_name();

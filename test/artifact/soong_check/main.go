// soong_check loads an Android.bp into Soong's own cc test context (the
// arm64 + arm test device, with a stand-in libcutils module), fails on any
// error Soong reports (an unknown property, a bad value, a missing
// dependency) or a source that does not exist, and prints as JSON what the
// 32-bit shared library would be built from: sources, compile and link
// flags, and the shared libraries it links (its DT_NEEDED set).
//
//	soong_check DIR      (DIR holds the Android.bp and the files it names)
package main

import (
	"encoding/json"
	"fmt"
	"io/ioutil"
	"os"
	"path/filepath"
	"sort"
	"strings"

	"android/soong/android"
	"android/soong/cc"
)

// What the tree provides: libcutils as the platform defines it for vendor
// modules.
const platformModules = `
cc_library {
    name: "libcutils",
    vendor_available: true,
    nocrt: true,
    system_shared_libs: [],
    stl: "none",
}
`

type result struct {
	Module    string   `json:"module"`
	Type      string   `json:"type"`
	Variants  []string `json:"variants"`
	Sources   []string `json:"sources"`
	CFlags    []string `json:"cflags"`
	LdFlags   []string `json:"ldflags"`
	Needed    []string `json:"needed"`
	CrtBegin  string   `json:"crt_begin"`
	Installed string   `json:"installed"`
}

func fail(format string, args ...interface{}) {
	fmt.Fprintf(os.Stderr, "soong_check: "+format+"\n", args...)
	os.Exit(1)
}

func main() {
	if len(os.Args) != 2 {
		fail("usage: soong_check DIR")
	}
	dir := os.Args[1]
	bp, err := ioutil.ReadFile(filepath.Join(dir, "Android.bp"))
	if err != nil {
		fail("%v", err)
	}
	buildDir, err := ioutil.TempDir("", "soong_check")
	if err != nil {
		fail("%v", err)
	}
	defer os.RemoveAll(buildDir)

	config := cc.TestConfig(buildDir, android.Android, nil, string(bp)+platformModules, nil)
	ctx := cc.CreateTestContext()
	ctx.Register(config)
	if _, errs := ctx.ParseFileList(".", []string{"Android.bp"}); len(errs) > 0 {
		fail("Android.bp: %v", errs)
	}
	if _, errs := ctx.PrepareBuildActions(config); len(errs) > 0 {
		fail("Android.bp: %v", errs)
	}

	const name = "libtavrix_sensor_debug"
	var r result
	r.Module = name
	for _, v := range ctx.ModuleVariantsForTests(name) {
		if strings.HasSuffix(v, "_shared") {
			r.Variants = append(r.Variants, v)
		}
	}
	sort.Strings(r.Variants)
	const arm = "android_arm_armv7-a-neon_shared"
	found := false
	for _, v := range r.Variants {
		found = found || v == arm
	}
	if !found {
		fail("no 32-bit ARM shared variant %s; the variants are %v", arm, r.Variants)
	}
	m := ctx.ModuleForTests(name, arm)
	r.Type = ctx.ModuleType(m.Module())
	if ld := m.MaybeRule("ld"); ld.Rule != nil {
		r.LdFlags = strings.Fields(ld.Args["ldFlags"])
		r.CrtBegin = ld.Args["crtBegin"]
		for _, f := range strings.Fields(ld.Args["libFlags"]) {
			if strings.HasSuffix(f, ".so") {
				r.Needed = append(r.Needed, filepath.Base(f))
			}
		}
	}
	// The module's own flags are module variables, which the rule names.
	vars := map[string]string{}
	if mod, ok := m.Module().(interface{ VariablesForTests() map[string]string }); ok {
		vars = mod.VariablesForTests()
	}
	if c := m.MaybeRule("cc"); c.Rule != nil {
		r.Sources = append(r.Sources, c.Input.Rel())
		r.CFlags = strings.Fields(strings.NewReplacer("$cflags", vars["cflags"], "$cppflags", vars["cppflags"]).
			Replace(c.Args["cFlags"]))
	}
	for _, s := range r.Sources {
		if _, err := os.Stat(filepath.Join(dir, s)); err != nil {
			fail("source %s: %v", s, err)
		}
	}
	if mod, ok := m.Module().(interface{ SocSpecific() bool }); ok && mod.SocSpecific() {
		r.Installed = "vendor"
	} else {
		r.Installed = "system"
	}
	out, _ := json.MarshalIndent(r, "", "  ")
	fmt.Println(string(out))
}

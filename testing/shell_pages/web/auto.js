// The automatic demo: scripts/run.sh sets this under a virtual display, and the pages go on by
// themselves; otherwise the student clicks each step.
window.demoAuto = false;

// The mark of an installation in progress: a small file "ins_run.$$$" in
// the installation root that the install loop rewrites before each file or
// archive and the completion removes last. A run that was cut off (a fatal
// report, a crash, a kill, a power cut) leaves it behind, and the next run
// on the same root goes on from the entry that was being installed instead
// of taking the half-installed root for an old installation.
#pragma once

// Where an interrupted run stood. entry -1: nothing to resume.
struct ResumePoint {
    int kind;   // install_kind of the interrupted run: 1 update, 2 fresh
    int entry;  // index of the file entry being installed
    int disk;   // the diskette that entry's file was found on
};

// The point found by the target analysis for this run; entry -1 when the
// root held no mark.
extern ResumePoint resume_point;

// Reads the mark in the installation root on the target drive (full path,
// the current directory stays). false when there is none, it is garbled,
// or another kit (another entry table) wrote it.
bool resume_marker_read(ResumePoint* point);
// Writes the mark; a mark that cannot be written is left out silently.
void resume_marker_write(const ResumePoint& point);
// Removes the mark (a missing one is no error).
void resume_marker_remove();
// No point to resume, and the kit's entry table taken as it stands now,
// before the run changes it: the target analysis calls it first.
void resume_point_reset();

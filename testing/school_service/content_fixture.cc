// The demo fixture's replies of the content paths, shaped as the service answers them.
#include "testing/school_service/school_service.h"
#include "vbxclient/voxbee/util/crypto_util.h"

namespace school_service {

// Fills two maps of the given fixture: r holds whole reply bodies, while p holds bare JSON arrays
// of items without a code or data envelope. A key is the request path without its leading slash,
// and for the legacy list server also the query text. Many replies share ids, such as unit 7, book
// 41 and clip 71, so an id changed in one reply has to be changed in the others that use it.
void AddContentReplies(Fixture& f) {
  auto& r = f.replies;
  auto& p = f.pagedItems;
  // Listening-and-speaking exams.
  // Listening-and-speaking exams: categories with their sub-categories, papers with their packages.
  r["vbxGate/api/data/listenSpeakExam/getCategoryList"] =
      R"({"code":0,"data":[{"id":1,"name":"Grade 3","children":[{"id":11,"name":"Term 1"},{"id":12,"name":"Term 2"}]},)"
      R"({"id":2,"name":"Grade 4","children":[]}]})";
  // The encryptKey of papers 11 and 12 is computed here with DesEncryptToHex, so it follows that
  // function if its output changes. Each raw literal before a call stops just after the opening
  // quote of the value, and the one after it starts with the closing quote; losing either quote
  // breaks the JSON.
  p["vbxGate/api/data/listenSpeakExam/getPaperList"] =
      R"([{"id":11,"name":"Paper A","zipUrl":"/dl/paper11.zip","encryptKey":")" + DesEncryptToHex("key11") +
      R"(","recentScore":88.5,"recentAllScore":100,"submitEvalMode":1,"version":"3","tempQuestionContent":"",)"
      R"("tempActionId":0},)"
      R"({"id":12,"name":"Paper B","zipUrl":"/dl/paper12.zip","encryptKey":")" + DesEncryptToHex("key12") +
      R"(","recentScore":0,"recentAllScore":100,"submitEvalMode":0,"version":"1","tempQuestionContent":"",)"
      R"("tempActionId":0},)"
      R"({"id":13,"name":"Paper C","zipUrl":"/dl/paper13.zip","encryptKey":"","recentScore":0,"recentAllScore":50,)"
      R"("submitEvalMode":0,"version":"2","tempQuestionContent":"","tempActionId":0}])";
  // The paper is named by paperId here, while the paper list gives the same number 11 as id.
  r["vbxGate/api/data/listenSpeakExam/getPaperDetail"] =
      R"({"code":0,"data":{"paperId":11,"questions":[{"id":1,"content":"Say hello."}]}})";
  // An entry has two ids: resultId 501 for the attempt and id 11 for the paper. The score 88.5
  // also stands in the paper list and in the history detail below, so the three have to be changed
  // together.
  p["vbxGate/api/data/listenSpeakExam/getPaperHistoryList"] =
      R"([{"resultId":501,"id":11,"name":"Paper A","zipUrl":"/dl/paper11.zip","recentScore":88.5,)"
      R"("recentAllScore":100,"evalStatus":1,"resultTime":1767225600000}])";
  r["vbxGate/api/data/listenSpeakExam/getPaperHistoryDetail"] =
      R"({"code":0,"data":{"resultId":501,"score":88.5}})";
  // Answer records.
  r["history/questionExercise"] =
      R"({"code":0,"data":{"questionList":[)"
      R"({"id":31,"subQuestionList":[{"id":311,"userAnswer":"A"},{"id":312,"userAnswer":"say \"hi\""}]},)"
      R"({"id":32},{"id":33,"subQuestionList":[],"userAnswer":"C"}]}})";
  // objId 7 comes twice, with B and then D, so a reader keyed by objId has to choose one of them.
  // totalCount counts the rows, three, and not the two distinct ids.
  r["vbxGate/api/data/task/getResultList"] =
      R"({"code":0,"data":{"totalCount":3,"dataList":[{"objId":7,"selectName":"B"},{"objId":8,"selectName":"C"},)"
      R"({"objId":7,"selectName":"D"}]}})";
  // The trailing slash is part of this key and of the next one. The two bodies differ only in the
  // view value, which shows which of them was served.
  r["vbx-web/paper/teacherView/"] = R"({"code":0,"data":{"view":"teacher"}})";
  r["vbx-web/paper/exercise/"] = R"({"code":0,"data":{"view":"exercise"}})";
  // Tasks.
  // Task 1 is the demo road's: one read-aloud unit whose package the download route serves.
  p["vbxGate/api/data/task/getCurrentTaskList"] =
      R"([{"taskId":1,"taskType":1,"title":"Read aloud","ftime":"20261220080000","etime":"20261231200000",)"
      R"("remark":"Read the sentence aloud.","unitList":[{"unitId":7,"unitType":0,"actionType":1,)"
      R"("unitName":"Unit 7","content":"the cat is big","zipFile":"/dl/unit7.zip?pace=150"}]},)"
      R"({"taskId":2,"taskType":1,"title":"Listen and read","ftime":"20261221080000","etime":"20270105200000",)"
      R"("unitList":[{"unitId":8,"unitType":0,"actionType":2,"unitName":"Unit 8","content":"a red hat",)"
      R"("zipFile":"/dl/unit8.zip"},{"unitId":9,"unitType":1,"actionType":1,"unitName":"Unit 9",)"
      R"("content":"good morning","zipFile":"/dl/unit9.zip"}]},)"
      R"({"taskId":3,"taskType":5,"title":"Picture book: Cat","ftime":"20261222080000","etime":"20270110200000",)"
      R"("unitList":[{"unitId":41,"unitType":51,"actionType":3,"unitName":"Cat"}]}])";
  // The item holds nothing but its id, so a reader meets a task without title, times or unitList.
  // Id 9 is not among the current tasks 1 to 3.
  p["vbxGate/api/data/task/getHistoryTaskList"] = R"([{"taskId":9}])";
  // Textbooks.
  r["vbxGate/api/data/textbook/getBookList"] = R"({"code":0,"data":{"bookList":[{"bookId":5,"name":"Book 5"}]}})";
  // Here data is the array itself, while the book list above and the text list below put theirs in
  // a named member. Lesson 12 is the one whose texts are given below.
  r["vbxGate/api/data/textbook/getLessonList"] =
      R"({"code":0,"data":[{"lessonId":12,"lessonNo":"1","lessonName":"Hello"},)"
      R"({"lessonId":13,"lessonNo":"2","lessonName":"My family"},{"lessonId":14,"lessonNo":"3","lessonName":"Animals"}]})";
  // Unit 7 has the same sentence as in task 1, but its zipFile has no pace parameter. The download
  // route therefore sends it without pauses, where the address in task 1 asks for 150 ms between
  // blocks.
  r["vbxGate/api/data/textbook/getLessonPartList"] =
      R"({"code":0,"data":[{"unitId":7,"unitType":0,"unitName":"Unit 7","content":"the cat is big",)"
      R"("zipFile":"/dl/unit7.zip"},{"unitId":300,"unitType":3,"unitName":"Unit 1","content":"Hello.",)"
      R"("remark":"Listen and repeat.","zipFile":"/dl/unit300.zip"}]})";
  // Both texts belong to lesson 12 and unit 300 and share datIndex 7, so only id tells them apart.
  // The second has no unitName, createTime, evalSecond or role, which makes a reader cope with a
  // full and a sparse row in one list.
  r["vbxGate/api/data/textbook/getLessonUnitTextList"] =
      R"({"code":0,"data":{"textList":[)"
      R"({"id":39,"lessonId":12,"unitId":300,"unitName":"Unit 1","unitType":3,"content":"Hello.","datIndex":7,)"
      R"("createTime":1600000000000,"duration":2.5,"evalSecond":3,"role":"A"},)"
      R"({"id":40,"lessonId":12,"unitId":300,"unitType":3,"content":"Hi.","datIndex":7,"duration":1.25}]}})";
  // The count is a literal and is not worked out from the test lists below; adding a test there
  // leaves it at 4.
  r["vbxGate/api/data/test/getNewTestCount"] = R"({"code":0,"data":{"newTestCount":4}})";
  // Notices, menu, special training.
  r["voxbeeweb/index/getNoticeList.do"] =
      R"({"code":200,"data":{"noticeList":[)"
      R"({"msgId":1,"title":"Welcome","content":"Hello","type":1,"sendTime":"2026-01-01 08:00"},)"
      R"({"msgId":2,"title":"Exam","content":"Friday","type":2,"sendTime":"2026-01-02 08:00"}]}})";
  // The answer is JSON within a CDATA section of an XML document, so it takes two parses: first
  // the XML for the text of menu, then the JSON for its items. The backslashes belong to the C++
  // literal and are not sent.
  r["vbxInterface/action/getPCMenu.do"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><menu><![CDATA[{\"items\":[\"home\",\"tasks\"]}]]></menu>";
  r["vbxInterface/data/getSpecialTrainingList.do"] = R"({"code":0,"data":[{"id":1,"name":"Vowels"}]})";
  // Dubbing results: paged in list mode, by "resultUUID" in result mode.
  p["vbxGate/api/data/cartoon/getMyCartoonDubResultList"] =
      R"([{"id":601,"userId":10086,"cartoonId":71,"score":90.3,"videoUrl":"http://127.0.0.1/v601.mp4",)"
      R"("resultUUID":"r-601","createTime":1767225600000,"paramData":"p1","eventData":"e1",)"
      R"("cartoon":{"name":"Frozen","previewImg":"f.png","zipUrl":"f.zip"}},)"
      R"({"id":602,"userId":10086,"cartoonId":72,"score":75,"videoUrl":"http://127.0.0.1/v602.mp4",)"
      R"("resultUUID":"r-602","createTime":1767225600001},)"
      R"({"id":603,"userId":10086,"cartoonId":73,"score":60.5,"videoUrl":"v603","resultUUID":"r-603"}])";
  // Cartoon albums, clips and vocabularies.
  p["vbxGate/api/data/cartoon/getCartoonAlbumList"] =
      R"([{"id":1,"name":"Album 1","previewImg":"a1.png","createTime":1767225600000,"cartoonIds":"71,72",)"
      R"("enable":1,"isDelete":0,"priority":3,"cartoonCount":2},)"
      R"({"id":2,"name":"Album 2","previewImg":"a2.png","createTime":1767225600001,"cartoonIds":"73",)"
      R"("enable":1,"isDelete":0,"priority":2,"cartoonCount":1},)"
      R"({"id":3,"name":"Album 3","previewImg":"a3.png","cartoonIds":"","enable":0,"cartoonCount":0},)"
      R"({"id":4,"name":"Album 4","previewImg":"a4.png","cartoonIds":"74","enable":1,"cartoonCount":1},)"
      R"({"id":5,"name":"Album 5","previewImg":"a5.png","cartoonIds":"75","enable":1,"cartoonCount":1}])";
  // The stored body holds clip 71 alone, although album 1 names 71 and 72 in cartoonIds. Its
  // fields repeat those of clip 71 in getCartoonList and have to be kept equal by hand.
  r["vbxGate/api/data/cartoon/getCartoonListByAlbumId"] =
      R"({"code":0,"data":{"dataList":[{"id":71,"gradeId":3,"priority":1,"difficulty":2,"name":"Clip 71",)"
      R"("video":"71.mp4","bgMusic":"71.mp3","previewImg":"71.png","content":"c71","datFile":"71.dat",)"
      R"("zipUrl":"71.zip","enable":1,"isDel":0,"isNew":1}]}})";
  // Two difficulty entries have the value "0", Easy and Other, so a map keyed by value would lose
  // one of them while a list keeps both. The values are strings here, but the clips give
  // difficulty as a number.
  r["vbxGate/api/data/cartoon/getCartoonParams"] =
      R"({"code":0,"data":{"voiceType":[{"value":"1","name":"Male"},{"value":"2","name":"Female"}],)"
      R"("filmType":[{"value":"1","name":"Film"}],"difficulty":[{"value":"0","name":"Easy"},{"value":"0","name":"Other"}]}})";
  // Clip 72 leaves out bgMusic, previewImg, content and datFile, which clip 71 has, so a reader
  // needs a default for each of them.
  p["vbxGate/api/data/cartoon/getCartoonList"] =
      R"([{"id":71,"gradeId":3,"priority":1,"difficulty":2,"name":"Clip 71","video":"71.mp4","bgMusic":"71.mp3",)"
      R"("previewImg":"71.png","content":"c71","datFile":"71.dat","zipUrl":"71.zip","enable":1,"isDel":0,"isNew":1},)"
      R"({"id":72,"gradeId":4,"priority":2,"difficulty":1,"name":"Clip 72","video":"72.mp4","zipUrl":"72.zip",)"
      R"("enable":1,"isDel":0,"isNew":0}])";
  // data is a string that itself contains JSON. After the first parse it reads [{"role":"Anna"}]
  // and has to be parsed again to reach the role.
  r["vbxGate/api/data/cartoon/getCartoonDubRoles"] = R"({"code":0,"data":"[{\"role\":\"Anna\"}]"})";
  // Activities: the stage path answers a bare array; one text holds an escaped quote.
  r["vbxGate/api/user/getHomeActivity"] =
      R"({"code":0,"data":{"activityList":[)"
      R"({"id":21,"stageId":211,"cityId":"0571","name":"Spring contest","description":"d","img":"i.png",)"
      R"("startTime":1600000000000,"endTime":1700000000000,"isHome":2,"isHot":-1,"activityType":1,"status":1,)"
      R"("statusDesc":"open","url":"http://127.0.0.1/a21","organizer":"school","belongType":1},)"
      R"({"id":22,"stageId":221,"cityId":"0571","name":"Summer","description":"","img":"","startTime":1,)"
      R"("endTime":2,"isHome":0,"isHot":1,"activityType":2,"status":0,"statusDesc":"","url":"","organizer":"",)"
      R"("belongType":0}]}})";
  // The raw literal sends the backslash sequences as they stand, and it is the JSON reader that
  // turns them into a quote and a character. The second stage changes types: showScore is the
  // string "1" instead of the number 1, and resGroupList is a string instead of an array. It also
  // has no trainingType or paramData.
  r["vbxInterface/action/getActivityListStage.do"] =
      R"([{"stageId":211,"name":"Stage \"one\" \u4e2d","actionOneTitle":"Go","actionOneUrl":"u1",)"
      R"("actionTwoTitle":"Rank","actionTwoUrl":"u2","areaTips":"a","noneAreaTips":"n","showScore":1,)"
      R"("trainingType":4,"paramData":"pd","resGroupList":[{"id":1,"name":"g1"}]},)"
      R"({"stageId":221,"name":"Stage two","actionOneTitle":"","actionOneUrl":"","actionTwoTitle":"",)"
      R"("actionTwoUrl":"","areaTips":"","noneAreaTips":"","showScore":"1","resGroupList":"x"}])";
  // This reply and the next two report success as a boolean and have no code member, so a check
  // for code 0 does not fit them. Stage 211 is the stage of activity 21 above.
  r["act/stageCacheQuery"] = R"({"success":true,"stageDetailList":[{"stageId":211,"state":1}]})";
  r["act/stage"] = R"({"success":true,"stageList":[{"stageId":211}]})";
  r["act/stageCache"] = R"({"success":true,"msg":"cached"})";
  // The result address answers event papers by code and posted results by "success".
  r["act/result"] = R"({"code":0,"success":true,"msg":"saved"})";
  r["act/resultUpdate"] = R"({"success":true,"msg":"updated"})";
  // Success is code 200 here, as in the notice and apply replies, while the other replies with a
  // code use 0. A single check for 0 would take this one for a failure.
  r["act/limitDurationPop"] = R"({"code":200,"msg":""})";
  r["vbxGate/api/data/exercise/addActivityTimeLog"] = R"({"code":0,"msg":""})";
  // Points and application.
  r["vbxInterface/data/getIntegrationValue.do"] =
      R"({"code":0,"data":[{"actionType":"3","relationId":"5","actionValue":10},)"
      R"({"actionType":"3","relationId":"12","actionValue":2.5}]})";
  // result, applyList and note sit side by side in data, and the envelope code is 200.
  r["voxbeeweb/index/getApply.do"] = R"({"code":200,"data":{"result":true,"applyList":[{"id":1}],"note":"x"}})";
  // Corrections.
  r["vbxGate/api/data/correct/imgDiscern"] = R"({"code":0,"data":{"text":"recognised"}})";
  r["vbxGate/api/data/correct/recordDetail"] = R"({"code":0,"data":{"record":1}})";
  r["vbxGate/api/data/correct/viewModel"] = R"({"code":0,"data":{"model":"m"}})";
  r["vbxGate/api/data/task/submitTaskResult"] = R"({"code":0,"msg":"ok"})";
  // Study log, common configuration and results.
  r["vbxGate/api/data/exercise/addStudyLog"] = R"({"code":0,"msg":""})";
  r["vbxGate/api/common/getConfig"] = R"({"code":0,"data":{"safety":{"screenLock":1}}})";
  // data is a bare number in this reply and the next, not an object. The values 9001 and 3 differ,
  // so the number read shows which of the two replies was used.
  r["vbxGate/api/data/listenSpeakExam/savePaperResult"] = R"({"code":0,"msg":"","data":9001})";
  r["vbxGate/api/data/listenSpeakExam/saveTempPaperResult"] = R"({"code":0,"msg":"","data":3})";
  r["vbxGate/api/activity/sendActivityResult"] = R"({"code":0,"msg":""})";
  r["vbxGate/api/data/test/submitTestResult"] = R"({"code":0,"msg":""})";
  // The outcome is given twice at the top level, as code 0 and as result true, with no data
  // member.
  r["vbxGate/api/web/h5/store/sendIntegration"] = R"({"code":0,"result":true})";
  // Oral-test units, two to a page.
  p["voxbeeweb/index/partlist.do"] =
      R"([{"unitId":801,"unitType":5,"unitName":"Part A","picurl":"a.png","content":"ca","gradeName":"G3",)"
      R"("zipFile":"a.zip","isDel":true,"isOpen":1},)"
      R"({"unitId":802,"unitType":5,"unitName":"Part B","picurl":"b.png","content":"cb","gradeName":"G3",)"
      R"("zipFile":"b.zip","isOpen":"1"},)"
      R"({"unitType":5,"unitName":"no id"},)"
      R"({"unitId":804,"unitType":6,"unitName":"Part D","isDel":false,"isOpen":2}])";
  // Tests with their papers and results (legacy list server), current and finished tests.
  p["index.do?action=testlist"] =
      R"([{"testId":61,"ftime":"20260101","etime":"20260201","remark":"r61","sendDat":"d","testLong":30,"showResult":1,)"
      R"("testType":2,"submitEvalModel":3,"paperList":[)"
      R"({"paperId":611,"paperName":"P611","gradeName":"八年级","zipFile":"611.zip","isDel":true},)"
      R"({"paperId":612,"paperName":"P612","gradeName":"高二","zipFile":"612.zip","content":"c","zipKeys":"k"},)"
      R"({"paperId":613,"paperName":"P613","gradeName":"","unitType":7}]},)"
      R"({"testId":62,"ftime":"20260102","etime":"20260202","testLong":20,"showResult":0,)"
      R"("paperList":[{"paperId":621,"paperName":"P621","gradeName":"三年级"}]},)"
      R"({"testId":63,"ftime":"20260103","etime":"20260203"}])";
  // Results join the test list by testId together with paperId: 61 with 611 scores 88.5, and 62
  // with 621 scores 70. Papers 612 and 613 and the whole of test 63 have no result. The second row
  // has only the ids and the score.
  p["index.do?action=getPaperResultList"] =
      R"([{"testId":61,"paperId":611,"paperScore":88.5,"partScore":"1,2","resultContent":"rc","reportContent":"rep",)"
      R"("createTime":"20260105"},{"testId":62,"paperId":621,"paperScore":70}])";
  p["vbxGate/api/data/test/getHistoryTestList"] = R"([{"testId":61}])";
  // Test 64 is not in the list with papers above, so looking it up there finds nothing. Tests 62
  // and 63 are found, though 63 has no paperList. Test 61 is kept apart, in the history list.
  p["vbxGate/api/data/test/getCurrentTestList"] = R"([{"testId":62},{"testId":63},{"testId":64}])";
  // Picture books: groups of books; a group without "bookList" and a book given twice.
  r["vbxGate/api/data/picturebook/getBookList"] =
      R"({"code":0,"data":[{"intro":"g1","bookList":[)"
      R"({"id":41,"name":"Cat","isRead":true,"gradeTermId":10031,"level":2,"versionId":7,"imageUrl":"41.png",)"
      R"("adapterLesson":"L1","myStar":3,"totalStar":5},)"
      R"({"id":42,"name":"Dog","isRead":1,"gradeTermId":10032,"level":1,"adapterLesson":null}]},)"
      R"({"intro":"no books"},{"bookList":[{"id":41,"name":"Cat again","wordCount":120}]}]})";
  // Record 91 comes twice, with scores 87.3 and 10, and only the first has bookInfo. In that first
  // row the record says level 2 and its bookInfo level 3, and the book list gives book 41 the
  // gradeTermId 10031 where bookInfo has 10032. The differing numbers show which source a value
  // was taken from.
  p["vbxGate/api/data/picturebook/getPictureBookRecord"] =
      R"([{"id":91,"bookId":41,"userId":10086,"score":87.3,"detailData":"dd","comeFrom":1,"createTime":1767225600000,)"
      R"("level":2,"paramData":"pd","recordType":3,"relationId":5,)"
      R"("bookInfo":{"name":"Cat","imageUrl":"41.png","level":3,"gradeTermId":10032}},)"
      R"({"id":92,"bookId":42,"userId":10086,"score":60,"recordType":7},)"
      R"({"id":91,"bookId":41,"userId":10086,"score":10,"recordType":3}])";
  r["vbxGate/api/data/picturebook/deletePictureBookRecord"] = R"({"code":0,"msg":""})";
  r["vbxGate/api/data/picturebook/getCategoryList"] = R"({"code":0,"data":[{"id":1,"name":"Grade 1"}]})";
  // Picture-book details: pages in groups (an object between them), levels, exercise lists.
  const std::string pb = "vbxGate/api/data/picturebook/";
  // pageList mixes arrays of pages with an object and the number 7. Taking only the arrays and
  // joining them in order gives pages 1, 2 and 3. bookLevelList has two entries with id 41, so id
  // cannot choose between them: the one with selected true gives myStar 6, the other 9.
  r[pb + "getBookDetail"] =
      R"({"code":0,"data":{"bookInfo":{"id":41,"name":"Cat"},"pageList":[)"
      R"([{"id":1,"text":"One","startTime":"","endTime":"00:03.500"},{"id":2,"text":"Two"}],)"
      R"({"cover":"c.png"},[{"id":3,"text":"Three","startTime":"00:04.000","endTime":""}],7],)"
      R"("bookLevelList":[{"id":41,"selected":false,"myStar":9},)"
      R"({"id":41,"selected":true,"finishProgress":2,"totalStar":15,"myStar":6,"myAllStar":20,)"
      R"("progressLevelList":[{"level":3,"done":true}],"orderInfo":{"paid":1}}]}})";
  // The text is copied at this moment, so this line has to stay below the one that fills
  // getBookDetail. A later change to that entry would not reach this one.
  r[pb + "getBookDetailSimple"] = r[pb + "getBookDetail"];
  // done is present on "hat" alone; for the other two words a reader has to treat the missing
  // member as a case of its own.
  r[pb + "getBookKeywordList"] =
      R"({"code":0,"msg":"","data":{"bookId":41,"keywordList":[{"word":"cat"},{"word":"hat","done":true},)"
      R"({"word":"mat"}]}})";
  // extra stands next to questionList and is not a question list entry, so a reader that copies
  // data whole carries it along, while one that picks members drops it.
  r[pb + "getBookQuestionList"] =
      R"({"code":0,"data":{"bookId":41,"questionList":[{"q":"Who?"},{"q":"Where?"}],"extra":[1]}})";
  r[pb + "getBookCompositionList"] = R"({"code":0,"data":{"bookId":41,"compositionList":[{"title":"My cat"}]}})";
  // detailData is a string of JSON with its own pageList, which needs a second parse and is
  // matched to the outer pages by pageId, not by position. Page 1 gets score 75, page 2 has no
  // entry, and page 3 has two: the string "90" with all four part scores, then the number 1.5 with
  // pronunciation only. The outer pageList also has the string "skip" between its groups.
  r[pb + "getPictureBookRecordDetail"] =
      R"({"code":0,"data":{"bookInfo":{"name":"Cat"},"pageList":[[{"id":1,"text":"One","imageUrl":"1.png",)"
      R"("duration":3.5},{"id":2,"text":"Two","imageUrl":"2.png","duration":12}],"skip",[{"id":3,"text":"Three",)"
      R"("imageUrl":"3.png","duration":0.25}]],"pictureBookRecord":{"score":87.46,"level":3,)"
      R"("detailData":"{\"totalStar\":15,\"myStar\":6,\"pageList\":[{\"pageId\":3,\"score\":\"90\",)"
      R"(\"recordFile\":\"r3.mp3\",\"pronunciation\":90,\"integrity\":80,\"rhythm\":70,\"fluency\":60},)"
      R"({\"pageId\":1,\"score\":75,\"recordFile\":\"r1.mp3\",\"pronunciation\":60,\"integrity\":70,)"
      R"(\"rhythm\":80,\"fluency\":90},{\"pageId\":3,\"score\":1.5,\"recordFile\":\"r3b.mp3\",)"
      R"(\"pronunciation\":30}]}"},"compositionList":[{"title":"My cat","text":"a \"cat\""}]}})";
  // Picture-book progress.
  r[pb + "getVersionList"] = R"({"code":0,"data":[{"versionId":7,"name":"Oxford"}]})";
  // The four star counts all differ, so a value put in the wrong field shows up at once.
  r[pb + "saveAndGetBookPageStar"] =
      R"({"code":0,"data":{"myBookTotalStar":12,"currentAddStar":2,"currentStar":3,"myTotalStar":140,)"
      R"("pageRichText":"<b>Good</b>"}})";
  // The totals follow on from the page reply above: 140 stars plus the 5 added here make 145.
  // Changing one of these numbers breaks that sum.
  r[pb + "saveBookFinishProgress"] =
      R"({"code":0,"data":{"currentAddStar":5,"myTotalStar":145,"progressGotStar":4,"progressTotalStar":6}})";
  // The id 7001 here and 7002 in the next reply tell apart the two paths by which a record can be
  // saved.
  r[pb + "saveUserPictureBookRecord"] = R"({"code":0,"data":{"recordId":7001}})";
  r["act/pictureBookRecord"] = R"({"code":0,"data":{"recordId":7002}})";
  // The resource host: library catalogs and item files, word-exercise books.
  r["oss/GrammarLib/libCatalog.xml"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml><tagsScheme><schemeId>1</schemeId>"
      "<tag><name>tense</name><alias><alia>past</alia><alia>now &amp; \"then\"</alia></alias></tag>"
      "<tag><name>noun</name></tag><tag><name>verb</name><alias/></tag></tagsScheme>"
      "<library><libId>11</libId><libName>Grammar A</libName><gradRange>g3,g4</gradRange><schemeId>1</schemeId>"
      "<libXml>/GrammarLib/11/lib.xml</libXml><libZip>/GrammarLib/11.zip</libZip></library>"
      "<library><libId>12</libId><libName>Grammar B</libName><gradRange>g5</gradRange><schemeId>9</schemeId>"
      "<libXml>/GrammarLib/12/lib.xml</libXml><libZip>/GrammarLib/12.zip</libZip></library>"
      "<library><libId>12</libId><libName>Grammar B2</libName><gradRange> 007</gradRange><schemeId> 1x</schemeId>"
      "<libXml>/GrammarLib/12/lib2.xml</libXml><libZip>/GrammarLib/12b.zip</libZip></library></xml>\n";
  // The name is written as UTF-8 byte escapes, so the bytes sent do not depend on how the source
  // is read. A hex escape runs on for as long as hex digits follow; here the "<" ends the last
  // one, but a digit or a letter from a to f would be swallowed. This catalog and the next have no
  // XML declaration, tagsScheme, gradRange or libZip.
  r["oss/LexiconLib/libCatalog.xml"] =
      "<xml><library><libId>21</libId><libName>\xE8\xAF\x8D\xE6\xB1\x87</libName><schemeId>0</schemeId>"
      "<libXml>/LexiconLib/21.xml</libXml></library></xml>";
  r["oss/ListenLib/libCatalog.xml"] =
      "<xml><library><libId>31</libId><libName>Listen</libName><schemeId>2</schemeId>"
      "<libXml>/ListenLib/31.xml</libXml></library></xml>";
  // The key is "oss" plus the libXml path that the grammar catalog gives for library 11, so the
  // two must change together. Item b comes twice in one list with different files. Split at "@"
  // with blanks dropped, the tags of the first item are tense and past, those of item a are none,
  // and those of the last b are noun and x, where x is not a tag of the catalog. Item z has only
  // an id, and Book One has no list.
  r["oss/GrammarLib/11/lib.xml"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml><libId>11</libId><libName>Grammar A</libName>"
      "<book><bookId>2</bookId><bookName>Book Two</bookName><list>"
      "<item><itemId>b</itemId><itemCnt>/g/2/b.json</itemCnt><itemMp3>/g/2/b.mp3</itemMp3>"
      "<itemTags>@tense@@past@</itemTags></item>"
      "<item><itemId>a</itemId><itemCnt>/g/2/a.json</itemCnt><itemMp3>/g/2/a.mp3</itemMp3>"
      "<itemTags>@@</itemTags></item>"
      "<item><itemId>b</itemId><itemCnt>/g/2/b2.json</itemCnt><itemMp3>/g/2/b2.mp3</itemMp3>"
      "<itemTags>@noun@@x@</itemTags></item></list><list><item><itemId>z</itemId></item></list></book>"
      "<book><bookId>1</bookId><bookName>Book One</bookName></book></xml>\n";
  r["oss/WordExLib/version.xml"] = "<xml><version>v7f3</version></xml>";
  // Lists are left out in several ways: lesson 2 has no unitList, the first book 6 has no
  // lessonList and the second has an empty one. Book 6 also comes twice under different names. The
  // first unit name reads "Cats & dogs" once the XML is decoded.
  r["oss/WordExLib/bookCatalog@v7f3.xml"] =
      "<xml><book><bookId>5</bookId><bookName>Words 5</bookName><lessonList>"
      "<lesson><lessonNo>1</lessonNo><lessonName>Animals</lessonName><unitList>"
      "<unit><unitNo>1</unitNo><unitName>Cats &amp; dogs</unitName><zipFile>5/1/1.zip</zipFile></unit>"
      "<unit><unitNo>2</unitNo><unitName>Birds</unitName><zipFile>5/1/2.zip</zipFile></unit></unitList></lesson>"
      "<lesson><lessonNo>2</lessonNo><lessonName>Food \"yum\"</lessonName></lesson></lessonList></book>"
      "<book><bookId>6</bookId><bookName>Words 6</bookName></book>"
      "<book><bookId>6</bookId><bookName>Words 6 again</bookName><lessonList/></book></xml>";
  // Homework submissions.
  r["vbxGate/api/data/task/submitTaskResultV2"] = R"({"code":0,"msg":""})";
  // The three submissions from here on each name their id differently inside data: queryCode,
  // exerciseId and recordId. The first two also give a score, 92.5 and 80, and the third has none.
  r["vbxGate/api/data/exercise/submitPaperTrainingRecord"] = R"({"code":0,"data":{"queryCode":"Q77","score":92.5}})";
  r["vbxGate/api/data/exercise/submitQuestionExercise"] = R"({"code":0,"data":{"exerciseId":"E5","score":80}})";
  r["vbxGate/api/data/textbook/submitEvaluationResult"] = R"({"code":0,"data":{"recordId":3301}})";
  // Contest papers, practice and dubbing results; "dub/" holds the dubbing's own targets.
  r["vbx-web/paper/handInPaper"] = R"({"success":true,"queryCode":"QC-88"})";
  r["vbxGate/api/data/result/sendResult"] = R"({"code":0,"msg":""})";
  // data is a plain string, not an object. It reads share-601 here and share-602 in the next
  // reply, so the text shows which of the two targets took the result.
  r["vbxGate/api/data/cartoon/saveMyCartoonDubResult"] = R"({"code":0,"data":"share-601"})";
  r["dub/"] = R"({"code":0,"data":"share-602"})";
  // Books with exercise questions.
  r["vbxInterface/action/getExamQuestionExistBook.do"] = "[12,15,12]";
}

}  // namespace school_service
